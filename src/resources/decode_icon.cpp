// Decodes the window icon's PNGs at build time into a C++ source of ARGB
// pixels, so that the program sets its icon without reading an image file:
// reading one at start makes Qt load and ask every image format plugin.
//
//   decode_icon OUTPUT.cpp PNG...
//
// Qt's own PNG reader decodes them, so the pixels are those the program
// would have read at run time.

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

#include <cstdio>

namespace {

bool writePixels(QTextStream &out, const QImage &image)
{
    out << "const unsigned int pixels" << image.width() << "[] = {";
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            out << (x % 8 == 0 ? "\n    " : " ") << "0x" << QString::number(line[x], 16).rightJustified(8, u'0') << ',';
    }
    out << "\n};\n\n";
    return out.status() == QTextStream::Ok;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: decode_icon OUTPUT.cpp PNG...\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "decode_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    QTextStream out(&file);
    out << "// Made by decode_icon from the window icon's PNGs; do not edit.\n"
        << "#include \"WindowIconPixels.h\"\n\nnamespace {\n\n";
    QString images;
    for (int index = 2; index < argc; ++index) {
        QImageReader reader(QString::fromLocal8Bit(argv[index]), "png");
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull() || image.width() != image.height()) {
            std::fprintf(stderr, "decode_icon: %s is not a square PNG: %s\n", argv[index],
                         qPrintable(reader.errorString()));
            return 1;
        }
        if (!writePixels(out, image))
            return 1;
        images += QStringLiteral("    {%1, pixels%1},\n").arg(image.width());
    }
    out << "} // namespace\n\nconst WindowIconImage windowIconImages[] = {\n" << images << "};\n"
        << "const int windowIconImageCount = " << argc - 2 << ";\n";
    out.flush();
    return out.status() == QTextStream::Ok && file.error() == QFile::NoError ? 0 : 1;
}
