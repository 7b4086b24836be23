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
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            fitOnceFrameIsKnown();
        return false;
    }

private:
    void fitOnceFrameIsKnown()
    {
        const QSize frame = m_window.frameGeometry().size() - m_window.size();
        if (frame.isNull())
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
    QFont font(QStringLiteral("MS Sans Serif"));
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
