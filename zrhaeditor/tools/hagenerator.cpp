// Draws the editor's default project, the game font and its character
// table, and writes them into the given folder (the editor's res/).

#include "hafont.h"
#include "hasprites.h"
#include "hatiles.h"
#include "haworld.h"
#include "modfile.h"
#include "zrloggeriface.h"
#include "zrsavefileset.h"
#include "zrspritespool.h"
#include "zrutils.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QDomDocument>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Prints warnings and worse, and counts them: the default project must
// come through its own import without any.
class ConsoleLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString& message, QtMsgType type, const QString&, int,
                  const QString&) override
    {
        if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
            ++problems;
            std::fprintf(stderr, "%s\n", qPrintable(message));
        }
        return true;
    }
    bool writeLog(QtMsgType type, const QMessageLogContext&, const QString& message) override
    {
        return writeLog(message, type, QString(), 0, QString());
    }

    int problems = 0;
};

// Takes every line and shows none.
class QuietLogger : public ZrLoggerIface
{
public:
    bool writeLog(const QString&, QtMsgType, const QString&, int, const QString&) override
    {
        return true;
    }
    bool writeLog(QtMsgType, const QMessageLogContext&, const QString&) override { return true; }
};

bool fail(const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return false;
}

int exitWith(const QString& message)
{
    fail(message);
    return 1;
}

void setText(QDomDocument& doc, const QString& tag, const QString& text)
{
    QDomElement element = doc.elementsByTagName(tag).item(0).toElement();
    while (element.hasChildNodes())
        element.removeChild(element.firstChild());
    element.appendChild(doc.createTextNode(text));
}

// The parts of a project that have no setters (sounds, enemy kinds) come in
// through a project file: a new model's export with those parts filled in.
bool writeSeed(const QString& path, ConsoleLogger& logger)
{
    CHAModFile fresh;
    fresh.setLogger(&logger);
    // The pictures too: an import lists what a file lacks.
    if (!fresh.setFont(HaFont::bitmap(), HaFont::chartable()))
        return fail(QStringLiteral("The font was refused!"));
    fresh.setMainScreen(HaWorld::mainScreen());
    QString error;
    if (!fresh.setMapObjects(HaTiles::strip(), error))
        return fail(error);
    // An empty map: a project without one is refused, and the cells of a
    // new model name no object yet.
    for (int index = 0; index < CHAModFile::cellCount; ++index)
        fresh.setMapCellObjectId(index, 0);
    if (!fresh.exportToXml(path))
        return false;
    QByteArray bytes;
    QDomDocument doc;
    if (!Zr::ZrUtils::readFile(path, bytes) || !doc.setContent(bytes))
        return fail(QStringLiteral("Couldn't read the seed project!"));

    setText(doc, QStringLiteral("Prolog"), HaWorld::prolog());
    setText(doc, QStringLiteral("Epilog"), HaWorld::epilog());
    // Enemy pictures are taken from the "Enemy" character.
    setText(doc, QStringLiteral("E1Bitmap"), QString());
    setText(doc, QStringLiteral("E2Bitmap"), QString());

    QStringList names;
    QDomElement sfx = doc.elementsByTagName(QStringLiteral("SFX")).item(0).toElement();
    for (const auto& sound : HaWorld::sounds()) {
        names.append(sound.first);
        QDomElement element = doc.createElement(QStringLiteral("%1_sound").arg(sound.first));
        element.appendChild(doc.createTextNode(sound.second));
        sfx.appendChild(element);
    }
    setText(doc, QStringLiteral("Sound_Names"), names.join(QLatin1Char(';')));

    if (!Zr::ZrUtils::saveFile(path, doc.toByteArray()))
        return fail(QStringLiteral("Couldn't write the seed project!"));
    // An Open draws the enemy pictures, listing that it did; saved again,
    // the seed holds them.
    QuietLogger quiet;
    CHAModFile drawn;
    drawn.setLogger(&quiet);
    if (!drawn.importFromXml(path) || !drawn.exportToXml(path))
        return fail(QStringLiteral("Couldn't draw the enemy pictures!"));
    return true;
}

bool buildProject(CHAModFile& model, const QString& seed)
{
    // The font, main screen and map objects come with the seed.
    if (!model.importFromXml(seed))
        return false;
    for (int id = 1; id <= CHAModFile::tileCount; ++id)
        model.mapObject(id)->setProperties(HaTiles::flags(id));
    const QVector<int> cells = HaWorld::map();
    for (int index = 0; index < cells.size(); ++index) {
        if (!model.setMapCellObjectId(index, cells.at(index)))
            return fail(QStringLiteral("Cell %1 was refused!").arg(index));
    }
    return true;
}

// The bitmap and its table are replaced together, so they always match.
bool writeFont(const QString& folder)
{
    QByteArray bitmap;
    QBuffer buffer(&bitmap);
    if (!buffer.open(QIODevice::WriteOnly) || !HaFont::bitmap().save(&buffer, "BMP"))
        return fail(QStringLiteral("Couldn't write the font bitmap!"));
    const QString crlf = QStringLiteral("\r\n");
    const QByteArray table = (HaFont::chartable().join(crlf) + crlf).toUtf8();
    Zr::ZrSaveFileSet files;
    files.add(QDir(folder).filePath(QStringLiteral("tvc_font.bmp")), bitmap,
              QStringLiteral("Couldn't write the font bitmap!"));
    files.add(QDir(folder).filePath(QStringLiteral("tvc_font_chartable.txt")), table,
              QStringLiteral("Couldn't write the character table!"));
    if (!files.commit())
        return fail(files.failure() + QLatin1Char(' ') + files.errorString());
    return true;
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2)
        return exitWith(QStringLiteral("Usage: zrHAGenerator <output folder>"));
    const QString folder = QString::fromLocal8Bit(argv[1]);

    if (HaWorld::prolog().size() > CHAModFile::maxStoryLength)
        return exitWith(QStringLiteral("The prolog is too long!"));
    if (HaWorld::epilog().size() > CHAModFile::maxStoryLength)
        return exitWith(QStringLiteral("The epilog is too long!"));

    ConsoleLogger logger;
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    pool->setLogger(&logger);
    pool->clearCharacters();
    HaSprites::addCharacters(*pool);

    QTemporaryDir work;
    const QString seed = work.filePath(QStringLiteral("seed.xml"));
    CHAModFile model;
    model.setLogger(&logger);
    if (!writeSeed(seed, logger) || !buildProject(model, seed)
        || !model.exportToXml(QDir(folder).filePath(QStringLiteral("hoard_atoll.xml")))
        || !writeFont(folder))
        return 1;
    if (logger.problems > 0)
        return exitWith(QStringLiteral("%1 problems were logged.").arg(logger.problems));
    std::printf("Default project written to %s\n", qPrintable(folder));
    return 0;
}
