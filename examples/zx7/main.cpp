// Packs a file with ZX7, as the editor packs the TVC binaries, or unpacks it.
//   zx7 pack MODS.mdbin MODS.ZX7
//   zx7 unpack MODS.ZX7 MODS.mdbin

#include <ZrCore/zrutils.h>
#include <ZrCore/zrzx7.h>

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    QTextStream out(stdout);
    const QString mode = arguments.value(0);
    if (arguments.size() != 3 || (mode != "pack" && mode != "unpack")) {
        out << "Usage: zx7 pack|unpack <input> <output>\n";
        return 2;
    }

    QByteArray input;
    if (!Zr::ZrUtils::readFile(arguments.at(1), input)) {
        out << "Not read: " << Zr::ZrUtils::lastError() << "\n";
        return 1;
    }
    QByteArray output;
    if (mode == "pack") {
        // No bytes skipped: the second argument has no default.
        output = Zr::ZrZX7::compress(input, 0);
    } else {
        output = Zr::ZrZX7::decompress(input);
        if (output.isEmpty()) {
            out << "Not unpacked: " << Zr::ZrZX7::lastError() << "\n";
            return 1;
        }
    }
    if (!Zr::ZrUtils::saveFile(arguments.at(2), output)) {
        out << "Not written: " << Zr::ZrUtils::lastError() << "\n";
        return 1;
    }
    out << mode << "ed " << input.size() << " bytes into " << output.size() << "\n";
    return 0;
}
