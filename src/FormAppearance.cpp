#include "FormAppearance.h"

#include <QEvent>
#include <QFont>
#include <QRect>
#include <QWidget>

namespace {

// Gives a window the outer size it was asked for once the window manager
// has told Qt how large its frame is; until then the frame counts as zero.
class FrameSizeKeeper : public QObject
{
public:
    FrameSizeKeeper(QWidget &window, QSize frameSize) : QObject(&window), m_window(window), m_frameSize(frameSize)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show
            || event->type() == QEvent::WindowStateChange)
            fitOnceFrameIsKnown();
        return false;
    }

private:
    // Only in the normal state: resizing a maximised window would restore
    // it, and the size a minimised one reports is not its own. A window
    // that starts maximised or minimised is fitted once it is first restored.
    void fitOnceFrameIsKnown()
    {
        const QSize frame = m_window.frameGeometry().size() - m_window.size();
        if (frame.isNull() || (m_window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        m_window.removeEventFilter(this);
        m_window.resize(m_frameSize - frame);
        deleteLater();
    }

    QWidget &m_window;
    QSize m_frameSize;
};

} // namespace

QFont formFont()
{
#ifdef Q_OS_WIN
    // Windows' "MS Sans Serif" is a bitmap font, which Qt draws a size too
    // large: it files each bitmap size under its cell height (13 pixels for
    // the 11-pixel face) and then asks Windows for that as a character
    // height, which gives the next size. "Microsoft Sans Serif" is its
    // TrueType face with the same advances, which Qt scales to 11 pixels.
    // Where it is missing (wine has none), the narrow sans used elsewhere.
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Nimbus Sans Narrow")});
#else
    QFont font(QStringLiteral("Nimbus Sans Narrow"));
#endif
    font.setPixelSize(11);
    return font;
}

void placeWindowFrame(QWidget &window, const QRect &frameGeometry)
{
    window.move(frameGeometry.topLeft());
    window.resize(frameGeometry.size());
    new FrameSizeKeeper(window, frameGeometry.size());
}
