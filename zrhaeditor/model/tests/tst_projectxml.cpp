/*
 * Writes project files, opens them with CHAModFile and checks three things after each read: what
 * the model's getters return, what was logged or listed, and what a new save writes. Documents are
 * either built element by element or made by editing the text of the default project, and are
 * stored in a temporary folder before the import. Test functions whose name has a twin ending in
 * _data run once per row of that twin. The sprite pool is shared by the whole process and the log
 * by the whole test object, so both are emptied before each row. Comparisons of saved bytes take
 * the save time out first, because it differs from one save to the next.
 */
#include "cmapenemyobj.h"
#include "filebytes.h"
#include "filesizelimit.h"
#include "modfile.h"
#include "projectfile.h"
#include "recordinglogger.h"
#include "specialfiles.h"
#include "zrimageext.h"
#include "zrsprite.h"
#include "zrspritespool.h"

#include <QTest>

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTextBoundaryFinder>
#include <QXmlStreamWriter>

#include <functional>
#include <iterator>

namespace {

using ModelCheck = std::function<void(CHAModFile&)>;

// A Qt resource path, so the project is compiled in and can be read but not written. Tests that
// need a variant take its bytes, edit them in memory and store the result in the temporary folder.
// Many expected messages quote values of this project, such as 2703 for the start cell, so a
// change to it has to be followed in the data rows.
const QString kDefaultProject = QStringLiteral(":/zrHAEditor/res/hoard_atoll.xml");

// Gives an image the form it has inside a project element: a BMP file in memory, then Base64.
// Base64 uses plain ASCII characters, so the Latin-1 conversion loses nothing and the text needs
// no escaping in XML.
QString bmpBase64(const QImage& image)
{
    QByteArray bytes;
    Zr::ZrImageExt::imageToQByteArray(image, QStringLiteral("BMP"), bytes);
    return QString::fromLatin1(bytes.toBase64());
}

// One flat colour is enough where a test looks at sizes or at a single pixel. The sizes used must
// fit the place the picture goes to: 12x32 for a tile, 24x32 for an enemy, 128x240 for the main
// screen and multiples of 8x10 for the font. The RGB32 format leaves every pixel opaque.
QString filledBmp(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return bmpBase64(image);
}

// Elements written flat under one root: the reader finds names anywhere. A
// project names its screens; without a count of its own the map's comes last.
QString project(const QList<QPair<QString, QString>>& elements)
{
    // The elements keep the order of the list and may repeat a name, which lets a test say what
    // happens to a second one. Values go through the writer's escaping; a test that needs raw
    // entities or broken markup has to build its text by hand.
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Hoard_Atoll_MOD"));
    // Remembers whether the list brought a Screen_Count. Without that element the import refuses
    // the whole file as holding no map, so a test that does not care about screens would fail for
    // the wrong cause. With 64 added, the map rows are looked up and reported missing, which is
    // why many tests tolerate extra messages.
    bool screens = false;
    for (const auto& element : elements) {
        xml.writeTextElement(element.first, element.second);
        screens = screens || element.first == QStringLiteral("Screen_Count");
    }
    if (!screens)
        xml.writeTextElement(QStringLiteral("Screen_Count"), QStringLiteral("64"));
    // Also closes the root element, which is still open here.
    xml.writeEndDocument();
    return text;
}

using Elements = QList<QPair<QString, QString>>;

// The 54-byte header of a 24-bit BMP that claims the size and holds no pixels.
QString bmpHeaderOnly(qint32 width, qint32 height)
{
    // Built from a C string, so it starts with the two letters and no terminating zero. The fields
    // below add 12 bytes to complete the 14-byte file header, then 40 for the info header, which
    // makes the 54 of the first field.
    QByteArray bytes("BM");
    const auto put32 = [&bytes](qint32 value) {
        // BMP fields are little-endian. The value is converted into a small buffer first, so the
        // bytes come out alike whatever the byte order of the machine.
        char le[4];
        qToLittleEndian(value, le);
        bytes.append(le, 4);
    };
    const auto put16 = [&bytes](qint16 value) {
        char le[2];
        qToLittleEndian(value, le);
        bytes.append(le, 2);
    };
    // In the order of the format: file size, a reserved field, the offset of the pixels, the size
    // of the info header, width, height, planes and bits a pixel. The size and the offset are both
    // 54 because the file ends where the pixels would begin. A negative height is legal and means
    // that rows run from the top.
    put32(54);
    put32(0);
    put32(54);
    put32(40);
    put32(width);
    put32(height);
    put16(1);
    put16(24);
    // Compression, image size, two resolutions and two colour counts, all zero for a plain
    // uncompressed picture. With these 24 bytes the info header reaches its 40.
    for (int i = 0; i < 6; ++i)
        put32(0);
    return QString::fromLatin1(bytes.toBase64());
}

// Tiles 1 to count, each 12 by 32 in a colour of its own; one may be left out.
Elements tiles(int objectsCount, int count = 54, int leftOut = 0)
{
    // The colour goes by the tile number modulo three, so neighbours differ and a shifted tile
    // would show. Tile 1 gets the second entry, (146, 0, 0), which is the colour a test later
    // expects of object 1.
    static const QColor colors[] = { QColor(0, 0, 146), QColor(146, 0, 0), QColor(0, 146, 0) };
    // The announced count and the number of tiles written are separate, so they can disagree:
    // tiles(54, 54, 7) announces 54 and writes 53. As the count is element 0 of the list, element
    // n is tile n as long as none is left out, and callers use that to replace a single tile by
    // its index.
    Elements elements{ { QStringLiteral("Objects_Count"), QString::number(objectsCount) } };
    for (int id = 1; id <= count; ++id) {
        // Numbers start at 1, so the default of 0 leaves nothing out. The number in the tag is
        // padded to two digits, giving Map_Object_07 for 7.
        if (id != leftOut)
            elements.append({ QStringLiteral("Map_Object_%1").arg(id, 2, 10, QLatin1Char('0')),
                              filledBmp(12, 32, colors[id % 3]) });
    }
    return elements;
}

// A character named Enemy with one movement of two frames, for tests in which an enemy kind takes
// its picture from a sprite. The frames are 12x32, half as wide as the 24x32 enemy picture
// expected to come from them.
Elements enemySprite()
{
    const QString frame = filledBmp(12, 32, QColor(0, 0, 146));
    return { { QStringLiteral("Sprite_Characters"), QStringLiteral("Enemy") },
             { QStringLiteral("Enemy_Movements"), QStringLiteral("Waiting:2") },
             { QStringLiteral("Enemy_Waiting_01"), frame },
             { QStringLiteral("Enemy_Waiting_02"), frame } };
}

// Saves the model and looks the element up with a DOM parser, so the check does not depend on the
// model's own reader. The first element of that name in document order counts. The markers in
// angle brackets keep three outcomes apart in a failed comparison: no save, no readable file, no
// such element. An element that is there but empty gives an empty text instead. Each call is a
// full save and logs like one.
QString exportedValue(CHAModFile& model, const QString& tag)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("out.xml"));
    if (!model.exportToXml(file))
        return QStringLiteral("<export failed>");
    QFile in(file);
    QDomDocument doc;
    if (!in.open(QIODevice::ReadOnly) || !doc.setContent(&in))
        return QStringLiteral("<unreadable>");
    const QDomNodeList nodes = doc.elementsByTagName(tag);
    return nodes.isEmpty() ? QStringLiteral("<missing>") : nodes.item(0).toElement().text();
}

// A document with one edit: the first match of the pattern replaced, "\\1"
// in the replacement standing for what its group matched.
QByteArray edited(const QByteArray& bytes, const QString& pattern, QString replacement)
{
    // The text is decoded first because the regular expression reports positions in UTF-16 units,
    // not in bytes.
    QString document = QString::fromUtf8(bytes);
    const QRegularExpressionMatch found = QRegularExpression(pattern).match(document);
    // An empty result tells the caller that the pattern was not in the document. It passes through
    // nested edits as well, since a pattern with something to match finds nothing in an empty
    // text, so a single check for emptiness in the test covers the whole chain.
    if (!found.hasMatch())
        return QByteArray();
    // The placeholder is filled by hand and the result is put in by position, so the replacement
    // is taken literally. A pattern without a group captures an empty text, and a placeholder
    // would then vanish.
    replacement.replace(QStringLiteral("\\1"), found.captured(1));
    document.replace(found.capturedStart(), found.capturedLength(), replacement);
    return document.toUtf8();
}

// The edit works on a fresh copy of the resource each time, so rows do not build on one another.
// Two edits are combined by passing the result of one to edited().
QByteArray editedDefault(const QString& pattern, const QString& replacement)
{
    return edited(fileBytes(kDefaultProject), pattern, replacement);
}

QByteArray withoutElement(const QString& tag)
{
    // The line break and the indentation before the element go with it, so the element must stand
    // on a line of its own and no blank line stays behind. The content may not hold a tag, which
    // keeps the match from running on into the next element.
    return editedDefault(QStringLiteral("\\n *<%1>[^<]*</%1>").arg(tag), QString());
}

// The element's text put in as it stands, entities and all.
QByteArray withRawText(const QString& tag, const QString& text)
{
    // Nothing is escaped, so a character reference such as &#13; reaches the reader as a reference
    // and is resolved there. Tag and text are put in by one call of arg, which does not look for
    // place markers in what it has just inserted.
    return editedDefault(QStringLiteral("<%1>[^<]*</%1>").arg(tag),
                         QStringLiteral("<%1>%2</%1>").arg(tag, text));
}

// Matches just the end tag, so it works whatever the element holds. The addition follows on the
// same line, inside the same parent.
QByteArray withElementAfter(const QString& tag, const QString& added)
{
    return editedDefault(QStringLiteral("</%1>").arg(tag),
                         QStringLiteral("</%1>%2").arg(tag, added));
}

// Each element without elements inside, by name: the first one's text and
// how many there are.
struct FileValues
{
    QHash<QString, QString> first;
    // A count above one marks a repeated element. The reader keeps the first of them, so a
    // document with a repeat cannot be saved as it was, and the comparison of documents treats
    // such an element as changed even when the kept value is right.
    QHash<QString, int> count;
};

FileValues fileValues(const QByteArray& bytes)
{
    // Walks the document once with a stack of open names. An element is recorded when it ends
    // without any child having ended inside it. In <a><b>1</b></a>, the end of b records 1 for b
    // and sets hasChildren, so the end of a records nothing. The loop also ends at a parse error,
    // in which case what was read up to there is returned.
    FileValues values;
    QXmlStreamReader reader(bytes);
    QStringList open;
    QString text;
    bool hasChildren = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            open.append(reader.name().toString());
            text.clear();
            hasChildren = false;
            break;
        case QXmlStreamReader::Characters:
            // Appended, because the parser may hand over the text of one element in several
            // pieces.
            text += reader.text();
            break;
        case QXmlStreamReader::EndElement:
            if (!hasChildren) {
                const QString tag = open.last();
                if (!values.first.contains(tag))
                    values.first.insert(tag, text);
                ++values.count[tag];
            }
            open.removeLast();
            // From here on the top of the stack is the parent, and it has a child. The start of a
            // sibling sets the flag back to false for that sibling alone, and its end sets it to
            // true again for the parent.
            hasChildren = true;
            text.clear();
            break;
        default:
            break;
        }
    }
    return values;
}

// Two texts of one value: numbers alike however they are spelt, images alike
// in their pixels.
bool sameValue(const QString& a, const QString& b)
{
    // Three comparisons from the cheapest to the dearest: the same text, the same list of numbers,
    // the same picture. The later ones are reached when the texts differ, so spelling differences
    // such as 0255 for 255 do not count as a change.
    if (a == b)
        return true;
    const QStringList left = a.split(QLatin1Char(','));
    const QStringList right = b.split(QLatin1Char(','));
    // Lists have to be equally long; after that each pair is compared as numbers without the
    // blanks around it. So 4095,0255,240 equals 4095,255,240, while 1,2 and 1,2,0 differ.
    bool numbers = left.size() == right.size();
    for (qsizetype i = 0; numbers && i < left.size(); ++i) {
        bool leftIsNumber = false;
        bool rightIsNumber = false;
        // A failed conversion returns 0, so abc would equal 0 if the values alone were compared.
        // The two flags are set while the comparison is evaluated and are tested after it, an
        // order that && guarantees.
        numbers = left.at(i).trimmed().toLongLong(&leftIsNumber)
                == right.at(i).trimmed().toLongLong(&rightIsNumber)
            && leftIsNumber && rightIsNumber;
    }
    if (numbers)
        return true;
    QImage leftImage;
    QImage rightImage;
    // The decoder returns an error text, which is empty when it succeeded. Both pictures are
    // brought to RGB32 before the comparison, because equal pixels in different formats would not
    // compare as equal. Two texts that are no pictures end here as different.
    return Zr::ZrImageExt::imageFromQByteArray(QByteArray::fromBase64(a.toLatin1()),
                                               QStringLiteral("BMP"), leftImage).isEmpty()
        && Zr::ZrImageExt::imageFromQByteArray(QByteArray::fromBase64(b.toLatin1()),
                                               QStringLiteral("BMP"), rightImage).isEmpty()
        && leftImage.convertToFormat(QImage::Format_RGB32)
               == rightImage.convertToFormat(QImage::Format_RGB32);
}

// The default project's text of an element, and as a read line quotes it.
QString defaultText(const QString& tag)
{
    // Parses the whole default project on each call and returns an empty text for a name it does
    // not hold.
    return fileValues(fileBytes(kDefaultProject)).first.value(tag);
}

QString quoted(const QString& text)
{
    // Messages quote at most 24 characters of a value and mark the cut with three dots. A map row
    // written as nine cells of three characters is therefore quoted up to the blank after its
    // eighth cell.
    return text.size() <= 24 ? text : text.left(24) + QStringLiteral("...");
}

// Half of a picture's Base64 text still holds the header and the first rows, so the size check
// passes and the decoder is the one that notices missing pixels.
QString firstHalf(const QString& text)
{
    return text.left(text.size() / 2);
}

// A BMP of 32 bits a pixel whose header tells that it holds an alpha channel.
QString argbBmp(const QImage& image)
{
    // With a positive height a BMP stores its bottom row first, so the picture is turned upside
    // down before its rows are copied from top to bottom.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32).mirrored();
    QByteArray bytes("BM");
    // Writes the lowest bytes of the value first, as many as asked for, so one helper serves the
    // fields of two and of four bytes.
    const auto put = [&bytes](quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char((value >> (8 * i)) & 0xFF));
    };
    const quint32 pixelBytes = quint32(pixels.width() * pixels.height() * 4);
    // The file header of 14 bytes and an info header of 124, the long form that has room for
    // colour masks. The pixels begin right after it, so the sum is also their offset.
    constexpr quint32 headers = 14 + 124;
    put(headers + pixelBytes, 4);
    put(0, 4);
    put(headers, 4);
    put(124, 4);
    put(quint32(pixels.width()), 4);
    put(quint32(pixels.height()), 4);
    put(1, 2);
    put(32, 2);
    put(3, 4); // bit fields
    put(pixelBytes, 4);
    for (int i = 0; i < 4; ++i)
        put(0, 4);
    // Red, green, blue and alpha. They match the layout of a Format_ARGB32 pixel taken as a 32-bit
    // number, so rows can be copied without conversion on a little-endian machine. The last mask
    // is what tells a reader that the fourth byte is alpha and not padding.
    for (const quint32 mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
        put(mask, 4);
    put(0x73524742, 4); // sRGB
    // The fields of the info header written so far take 60 bytes, from its own size up to the
    // colour space. The rest is filled with zeros to reach the 124 it claims; with fewer, the
    // pixels would not start at the stated offset.
    bytes.append(QByteArray(124 - 60, '\0'));
    // Rows of four bytes a pixel are multiples of four by themselves, so no padding follows them.
    for (int y = 0; y < pixels.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), pixels.width() * 4);
    return QString::fromLatin1(bytes.toBase64());
}

// The default's frame with its first pixel half transparent.
QString translucentFrame(const QString& tag)
{
    // The conversion to a format with alpha comes before the change of the pixel, because a format
    // without alpha could not hold the 128. The result is written by argbBmp, whose header
    // declares the alpha channel. On reading, such a pixel is expected to become the character's
    // transparent colour and to be listed.
    QImage frame;
    Zr::ZrImageExt::imageFromQByteArray(QByteArray::fromBase64(defaultText(tag).toLatin1()),
                                        QStringLiteral("BMP"), frame);
    frame = frame.convertToFormat(QImage::Format_ARGB32);
    frame.setPixel(0, 0, qRgba(10, 20, 30, 128));
    return argbBmp(frame);
}

// Ids are signed: a negative one is the mirrored form of the object with the positive number. The
// range must lie on the map, whose cells run from 0 to 3071.
QList<int> cellIds(CHAModFile& model, int first, int count)
{
    QList<int> ids;
    for (int index = first; index < first + count; ++index)
        ids.append(model.mapCell(index)->objectId());
    return ids;
}

// Qt Test calls the private slots as tests, in the order they are declared, and pairs each with
// the slot of the same name ending in _data. The class lives in an unnamed namespace, so the moc
// file for it is included at the end of this file inside the same namespace; moving one without
// the other breaks the build.
class TestProjectXml : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void missingOrBrokenFileChangesNothing_data();
    void missingOrBrokenFileChangesNothing();
    void notAProjectChangesNothing_data();
    void notAProjectChangesNothing();
    void mapOnlyDocument();
    void importRule_data();
    void importRule();
    void staleEnemyObjectsAreRemoved();
    void emptyMovementListRemovesCharacter();
    void characterListIsTheWholePool();

    void defaultProjectRoundTrip();
    void defaultProjectContents();
    void exportStructure();
    void exportOfNewModel();
    void exportWritesEveryEnemy();
    void exportSprites();
    void transparentColorIsRead_data();
    void transparentColorIsRead();
    void exportMapRowsAndHoards();
    void exportFailureKeepsOldFile();
    void exportOnFullDiskSaysWhy();
    void storyTextsReadBackAsWritten_data();
    void storyTextsReadBackAsWritten();
    void exportOfATextXmlCannotHoldFails_data();
    void exportOfATextXmlCannotHoldFails();
    void fuzzedCopiesImportSafely();
    void hostileFrameCountsStayBounded();
    void deeplyNestedDocument_data();
    void deeplyNestedDocument();
    void oversizedImagesRefuseTheFile_data();
    void oversizedImagesRefuseTheFile();
    void specialFilesAreRefused();
    void repeatedFaultsAreLoggedBounded();
    void readProblemsListWhatWasDropped();
    void changedValuesAreListed_data();
    void changedValuesAreListed();
    void handEditedValuesAreListedOrRefused_data();
    void handEditedValuesAreListedOrRefused();
    void storyTextsAreCutAtWholeCharacters_data();
    void storyTextsAreCutAtWholeCharacters();
    void handEditedCopiesOpenSaveAndGenerateAlike_data();
    void handEditedCopiesOpenSaveAndGenerateAlike();
    void everyNumberIsKeptOrListed_data();
    void everyNumberIsKeptOrListed();
    void storyCutAfterAnyScript_data();
    void storyCutAfterAnyScript();
    void handEditedMovementListsAreListed_data();
    void handEditedMovementListsAreListed();

private:
    bool importText(CHAModFile& model, const QString& xml);
    // Opens the file as the editor does: over the default project.
    bool openOverDefault(CHAModFile& model, const QString& file);
    // The default project as saved, without its save time, for a model set to it.
    QByteArray savedDefault(CHAModFile& model);
    QByteArray saved(CHAModFile& model);
    // After an Open that succeeded: Save, Open that file, Save twice.
    void verifyReadBackUnchanged(CHAModFile& model);

    // Handed to each model by address. The models are locals of the test functions, so the log
    // outlives them.
    RecordingLogger m_log;
    // One folder for the whole run, not one a row. File names are reused between rows, so a test
    // that depends on a file being absent has to remove it first.
    QTemporaryDir m_dir;
    // Counts the files importText has written. Each import gets a name of its own, and a test that
    // has to quote the path in a message rebuilds it from the current count.
    int m_files = 0;
};

// Qt Test calls this before each test function and again before each data row. Without the emptied
// pool, characters of the row before would still be there, since a file without a character list
// leaves the pool alone. The order of tests would then decide their result.
void TestProjectXml::init()
{
    m_log.clear();
    Zr::ZrSpritesPool::globalInstance()->setLogger(&m_log);
    Zr::ZrSpritesPool::globalInstance()->clearCharacters();
}

// Writes the text under a new name and opens it with the shared log attached. The file is closed
// before the import, because until then part of it may still sit in the write buffer. False stands
// both for a fixture that could not be written and for a refused import; tests of refusals go on
// to check the message.
bool TestProjectXml::importText(CHAModFile& model, const QString& xml)
{
    const QString file = m_dir.filePath(QStringLiteral("fixture%1.xml").arg(++m_files));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(xml.toUtf8());
    out.close();
    model.setLogger(&m_log);
    return model.importFromXml(file);
}

bool TestProjectXml::openOverDefault(CHAModFile& model, const QString& file)
{
    model.setLogger(&m_log);
    // The order matters: the second read finds the default's values in the model, and those are
    // what it keeps where the file leaves something out. The problems listed afterwards belong to
    // the last read, so the first one does not disturb them. When the default cannot be read, the
    // file is not tried.
    return model.importFromXml(kDefaultProject) && model.importFromXml(file);
}

// Gives the state to compare with after a refused import and leaves the model holding the default
// project. The log is emptied at the end, so that a test can afterwards compare it as a whole with
// the messages of its own import. An empty result means that reading or saving failed, and callers
// check for it first.
QByteArray TestProjectXml::savedDefault(CHAModFile& model)
{
    model.setLogger(&m_log);
    if (!model.importFromXml(kDefaultProject))
        return QByteArray();
    const QByteArray bytes = saved(model);
    m_log.clear();
    return bytes;
}

// The name is the same on each call, so an earlier save is overwritten; the bytes are returned for
// that reason. A failed save gives an empty array, which would equal another failed save, so
// callers check one side for content.
QByteArray TestProjectXml::saved(CHAModFile& model)
{
    const QString file = m_dir.filePath(QStringLiteral("saved.xml"));
    return model.exportToXml(file) ? withoutTimeStamp(fileBytes(file)) : QByteArray();
}

// Three steps: the first save, a read of it by a new model, two saves of that model. The read must
// list nothing, which shows that the first save already wrote values in their final form. The two
// saves must be alike, which shows that saving does not change the model, and both must equal the
// first.
void TestProjectXml::verifyReadBackUnchanged(CHAModFile& model)
{
    const QString first = m_dir.filePath(QStringLiteral("first.xml"));
    QVERIFY2(model.exportToXml(first), qPrintable(model.lastErrorStr()));
    CHAModFile again;
    again.setLogger(&m_log);
    QVERIFY2(again.importFromXml(first), qPrintable(again.lastErrorStr()));
    QCOMPARE(again.readProblems(), QStringList());
    QVERIFY(!again.readChangedValues());
    const QByteArray once = saved(again);
    QVERIFY(!once.isEmpty());
    QCOMPARE(saved(again), once);
    QCOMPARE(withoutTimeStamp(fileBytes(first)), once);
}

void TestProjectXml::missingOrBrokenFileChangesNothing_data()
{
    // A null array stands for no file at all, an empty one for a file of no bytes. The two give
    // different messages: the first cannot be opened, the second is not XML.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << QByteArray()
                             << QStringLiteral("Couldn't open file: '%1' for read! ");
    QTest::newRow("empty") << QByteArray("") << QStringLiteral("Invalid XML file: '%1' format! ");
    QTest::newRow("unclosed") << QByteArray("<a><Prolog>new</Prolog>")
                              << QStringLiteral("Invalid XML file: '%1' format! ");
    QTest::newRow("crossed") << QByteArray("<a><b></a></b>")
                             << QStringLiteral("Invalid XML file: '%1' format! ");
}

void TestProjectXml::missingOrBrokenFileChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    const QString file = m_dir.filePath(QStringLiteral("broken.xml"));
    // The folder outlives the row, so a file from another row could still be there and the row
    // without a file would test nothing.
    QFile::remove(file);
    if (!content.isNull()) {
        // The block ends the life of the file object, which closes it and flushes the text before
        // the import opens the same path.
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(content);
    }
    CHAModFile model;
    model.setLogger(&m_log);
    // The text differs from the one in the unclosed document, so an import that took over elements
    // before it met the error would show.
    model.setProlog(QStringLiteral("old"));
    QVERIFY(!model.importFromXml(file));
    QCOMPARE(model.prolog(), QStringLiteral("old"));
    // The values of a model that has read nothing: 3 lives, and -127 in the map cells.
    QCOMPARE(model.guyMaxLife(), quint8(3));
    QCOMPARE(model.mapCell(0)->objectId(), -127);
    // One cause gives one line. A reader that went on after the refusal would add complaints about
    // missing elements.
    QCOMPARE(m_log.problems().size(), 1);
    // Compared by its beginning, as the parser's own account of the error follows the part that is
    // given here.
    QVERIFY2(m_log.messages(QtCriticalMsg).value(0).startsWith(message.arg(file)),
             qPrintable(m_log.problems().value(0)));
}

void TestProjectXml::notAProjectChangesNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("cause");
    // Two places are left open: the path, known when the test runs, and the name of the root,
    // known here. The rows therefore put the text %1 itself into the first place and fill the
    // second. Both go in by one call, which does not search what it inserted, so the marker
    // survives for the test.
    const QString otherRoot =
        QStringLiteral("The file: '%1' is not a Hoard Atoll project! Its root element is <%2> "
                       "instead of <Hoard_Atoll_MOD>.");
    const QString noMap = QStringLiteral("The file: '%1' is not a Hoard Atoll project! It holds "
                                         "no map: <Screen_Count> is missing or zero.");
    QTest::newRow("root only") << QByteArray("<Hoard_Atoll_MOD></Hoard_Atoll_MOD>") << noMap;
    QTest::newRow("no screens")
        << QByteArray("<Hoard_Atoll_MOD><Prolog>new</Prolog><Screen_Count>0</Screen_Count>"
                      "</Hoard_Atoll_MOD>")
        << noMap;
    // The count is kept in eight bits and 256 leaves 0 of them, so it counts as no map. By the
    // same rule 320 is 64 and such a file opens.
    QTest::newRow("256 screens are none")
        << QByteArray("<Hoard_Atoll_MOD><Screen_Count>256</Screen_Count><SC01Row_1>0</SC01Row_1>"
                      "</Hoard_Atoll_MOD>")
        << noMap;
    QTest::newRow("other root") << QByteArray("<Other/>") << otherRoot.arg("%1", "Other");
    const QString rules =
        QStringLiteral("The file: '%1' holds rules the editor cannot keep! %2.");
    // Pairs of values in which one limits the other. Each value fits its own field, so neither
    // could be called wrong alone; the file is refused because the editor cannot tell which of the
    // two to change.
    QTest::newRow("start life above max")
        << project({{"Guy_Max_Life", "3"}, {"Guy_Start_Life", "9"}}).toUtf8()
        << rules.arg("%1", "Guy_Start_Life is 9, above Guy_Max_Life, which is 3");
    // The two life values are given as well and agree, so the weapon pair is the one thing the
    // refusal can name.
    QTest::newRow("start weapon above max")
        << project({{"Guy_Max_Weapon", "1"}, {"Guy_Start_Weapon", "2"}, {"Guy_Max_Life", "3"},
                    {"Guy_Start_Life", "3"}}).toUtf8()
        << rules.arg("%1", "Guy_Start_Weapon is 2, above Guy_Max_Weapon, which is 1");
    QTest::newRow("boss wait above countdown")
        << project({{"Boss_Countdown", "20"}, {"Boss_Wait", "40"}}).toUtf8()
        << rules.arg("%1", "Boss_Wait is 40, above Boss_Countdown, which is 20");
    // The file says nothing of the maximum, so the 3 of the default project already in the model
    // is what the 5 is measured against.
    QTest::newRow("start life above the default's max")
        << project({{"Guy_Start_Life", "5"}}).toUtf8()
        << rules.arg("%1", "Guy_Start_Life is 5, above Guy_Max_Life, which is 3");
    // The largest unsigned number of 32 bits, which no longer fits a signed count. The largest
    // signed one, 2147483647, is accepted elsewhere and cut to the 20 kinds a project holds.
    QTest::newRow("enemy count beyond the model")
        << project({{"Enemy_Count", "4294967295"}, {"E1Name", "A"}}).toUtf8()
        << QStringLiteral("The file: '%1' claims 4294967295 enemy kinds in <Enemy_Count>, more "
                          "than a project can count!");
    // A well-formed document that even holds a Screen_Count of 64, so the name of the root is the
    // one sign that it is no project.
    QTest::newRow("svg") << QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/"
                                       "2000/svg\" width=\"4\" height=\"4\"><Screen_Count>64"
                                       "</Screen_Count><rect width=\"4\" height=\"4\"/></svg>")
                         << otherRoot.arg("%1", "svg");
}

// A well-formed file that is not a project, or one the editor cannot keep, is
// refused before anything changes: the exported project is the same before
// and after.
void TestProjectXml::notAProjectChangesNothing()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, cause);
    const QString file = m_dir.filePath(QStringLiteral("other.xml"));
    QVERIFY(writeFileBytes(file, content));
    CHAModFile model;
    // Saved before the import from the same model that then refuses the file. Comparing whole
    // saves covers each value a project file can hold, where a few getters would cover a few.
    const QByteArray before = savedDefault(model);
    QVERIFY(!before.isEmpty());

    QVERIFY(!model.importFromXml(file));
    QCOMPARE(model.lastErrorStr(), cause.arg(file));
    // The refusal is the whole log: one line with the same text as the last error.
    QCOMPARE(m_log.problems(), QStringList(cause.arg(file)));
    QCOMPARE(saved(model), before);
}

void TestProjectXml::mapOnlyDocument()
{
    CHAModFile model;
    QString error;
    // 54 tiles of 12 pixels make the 648. They are set before the import so that the test can show
    // them surviving a file that does not mention map objects.
    QImage strip(648, 32, QImage::Format_RGB32);
    strip.fill(Qt::blue);
    QVERIFY(model.setMapObjects(strip, error));
    QCOMPARE(model.enemyCount(), 2);
    QVERIFY(importText(model, project({})));

    // What the file leaves out keeps the default's.
    QVERIFY(model.prolog().isEmpty());
    QVERIFY(model.epilog().isEmpty());
    QCOMPARE(int(model.emptyCellLeftColor()), 168);
    QCOMPARE(model.guyMaxLife(), quint8(3));
    QCOMPARE(model.displayHoardTop(), quint8(160));
    QCOMPARE(model.startMapCellIndex(), quint16(2703));
    QCOMPARE(model.endMapCellIndex(), quint16(1564));
    QCOMPARE(model.enemyCount(), 2);
    QVERIFY(model.mapObjects()->contains(100));
    QVERIFY(model.mapObjects()->contains(54));
    // Rows missing from the file are read as zeros and not left at the -127 of a new model, unlike
    // the other values, which stay.
    QCOMPARE(model.mapCell(0)->objectId(), 0);
    QCOMPARE(exportedValue(model, QStringLiteral("Sound_Names")), QString());
    QCOMPARE(exportedValue(model, QStringLiteral("Enemy_Count")), QStringLiteral("2"));
    QCOMPARE(exportedValue(model, QStringLiteral("E1Name")), QStringLiteral("Pirate"));

    // The missing map rows: the first 20, then their count; and so each
    // value left out.
    const QStringList critical = m_log.messages(QtCriticalMsg);
    const QStringList rows = critical.filter(QStringLiteral("map row is not found"));
    // 64 screens of 6 rows are 384 lines to miss. The first 20 are logged one by one, then a
    // single line counts the other 364. The message it quotes is the 20th: three screens take 18
    // rows, so it is the second row of screen 4.
    QCOMPARE(rows.size(), 21);
    QCOMPARE(rows.first(), QStringLiteral("The 'SC01Row_1' map row is not found in the "
                                          "project file!"));
    QCOMPARE(rows.last(), QStringLiteral("Left out 364 more messages like: The 'SC04Row_2' map "
                                         "row is not found in the project file!"));
    QCOMPARE(critical.first(),
             QStringLiteral("Prolog was not in the file, the default's text is kept"));
    QVERIFY(critical.contains(
        QStringLiteral("Enemy_Count was not in the file, the default's list of enemy kinds is "
                       "kept")));
    QVERIFY(m_log.contains(QStringLiteral("XML tag name: 'Version' is not found!"), QtWarningMsg));
    QVERIFY(m_log.contains(QStringLiteral("Different project file version:  vs v0.9!"),
                           QtWarningMsg));
    // The missing lookups pass up to 20 and are counted after that.
    const QStringList warnings = m_log.messages(QtWarningMsg);
    // A limit applies to each place that logs, so the lookups of tags have 20 lines of their own
    // beside the 20 of the map rows.
    QCOMPARE(std::count_if(warnings.cbegin(), warnings.cend(),
                           [](const QString& line) { return line.startsWith("XML tag name: '"); }),
             20);
    QCOMPARE(warnings.filter(QRegularExpression("^Left out \\d+ more messages like: XML tag")).size(),
             1);
    QVERIFY(!m_log.contains(QStringLiteral("XML tag name: 'Max_Hoard' is not found!"),
                            QtWarningMsg));
}

void TestProjectXml::importRule_data()
{
    // Each row holds a document, messages that must be among those logged, and a function that
    // looks at the model afterwards. Other messages may be there, because a small document leaves
    // out most of a project and each value left out is listed too. What a row stands for is
    // therefore in its messages and its check together.
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<ModelCheck>("check");

    const QString prolog500(500, QLatin1Char('p'));
    QTest::newRow("version differs")
        << project({ { "Version", "v1.0" } })
        << QStringList{ "Different project file version: v1.0 vs v0.9!" }
        << ModelCheck([](CHAModFile&) {});
    // The checks run long after this function has returned, so they take what they need by value.
    // The setter's limit of 456 is the same for both texts, and the part that is kept is the
    // beginning.
    QTest::newRow("story texts cut to 456")
        << project({ { "Prolog", prolog500 }, { "Epilog", prolog500 } })
        << QStringList{ "Prolog: a text of 500 characters was read as its first 456",
                        "Epilog: a text of 500 characters was read as its first 456" }
        << ModelCheck([prolog500](CHAModFile& m) {
               QCOMPARE(m.prolog(), prolog500.left(456));
               QCOMPARE(m.epilog(), prolog500.left(456));
           });
    // An element is found at whatever depth it stands, and of two with the same name the first in
    // the document wins. The entity shows that the text is unescaped on the way.
    QTest::newRow("first element anywhere")
        << QStringLiteral("<Hoard_Atoll_MOD><deep><deeper><Prolog>first &amp; best</Prolog>"
                          "</deeper></deep><Prolog>second</Prolog><Guy_Max_Life>7</Guy_Max_Life>"
                          "<Screen_Count>64</Screen_Count></Hoard_Atoll_MOD>")
        << QStringList{} << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.prolog(), QStringLiteral("first & best"));
               QCOMPARE(m.guyMaxLife(), quint8(7));
           });
    // 300 is 256 + 44, 511 is 256 + 255 and -1 is 255 in eight bits. Text that is no number leaves
    // the default's value. The two boss values both end at 255, which keeps the rule that the wait
    // may not be above the countdown. A flag is true for 2, and the colour 128 is a second
    // spelling of black.
    QTest::newRow("low 8 bits of bytes")
        << project({ { "Guy_Max_Life", "300" }, { "Boss_Wait", "-1" }, { "Enemy_Wait", "abc" },
                     { "Boss_Countdown", "511" }, { "Guy_Has_key", "2" }, { "Border_Color", "2" },
                     { "TextColor", "128" } })
        << QStringList{} << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.guyMaxLife(), quint8(44));
               QCOMPARE(m.bossCountdown(), quint8(255));
               QCOMPARE(m.bossWait(), quint8(255));
               QCOMPARE(m.enemyWait(), quint8(10));
               QVERIFY(m.guyHasKey());
               QCOMPARE(int(m.borderColor()), 2);
               QCOMPARE(int(m.textColor()), 0);
           });
    // The number is cut to 16 bits before its range is checked: 70000 becomes 4464 and -5 becomes
    // 65531. Neither is a cell, as the map ends at 3071.
    QTest::newRow("cell indexes off the map keep the default's")
        << project({ { "Start_Map_Cell_Index", "70000" }, { "End_Map_Cell_Index", "-5" } })
        << QStringList{} << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.startMapCellIndex(), quint16(2703));
               QCOMPARE(m.endMapCellIndex(), quint16(1564));
           });
    // 65537 is 65536 + 1, so cell 1. -1 becomes 65535, the value that stands for no cell, and it
    // is accepted as such.
    QTest::newRow("cell indexes keep 16 bits")
        << project({ { "Start_Map_Cell_Index", "65537" }, { "End_Map_Cell_Index", "-1" } })
        << QStringList{} << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.startMapCellIndex(), quint16(1));
               QCOMPARE(m.endMapCellIndex(), quint16(65535));
           });
    // The first 54 tiles are used, so the strip is 54 x 12 = 648 pixels wide. The colour of object
    // 1 shows that the numbering was not moved by the surplus.
    QTest::newRow("sixty objects")
        << project(tiles(60))
        << QStringList{ "The project file contains too many map objects: 60! Only 54 will be "
                        "used." }
        << ModelCheck([](CHAModFile& m) {
               QVERIFY(m.mapObjects()->contains(54));
               QCOMPARE(m.mapObjectsImage().size(), QSize(648, 32));
               QCOMPARE(m.mapObject(1)->image().pixelColor(0, 0), QColor(146, 0, 0));
           });
    // The tiles are set as one strip, and ten of them make 120 pixels where 648 are needed. The
    // model takes the strip as a whole or not at all, so object 1 does not exist either.
    QTest::newRow("ten objects are too few")
        << project(tiles(10))
        << QStringList{ "Couldn't set map objects! Image format invalid minimum size: 648x32!" }
        << ModelCheck([](CHAModFile& m) { QVERIFY(!m.mapObjects()->contains(1)); });
    // One missing tile leaves 53, which is 636 pixels, so a single gap costs the whole strip.
    QTest::newRow("skipped tile shifts the rest")
        << project(tiles(54, 54, 7))
        << QStringList{ "The 'Map_Object_07' map object is not found in the project file!",
                        "Couldn't set map objects! Image format invalid minimum size: 648x32!" }
        << ModelCheck([](CHAModFile& m) { QVERIFY(!m.mapObjects()->contains(1)); });
    Elements badTile = tiles(54);
    // Element 0 of the list is the count, so index 3 is the third tile.
    badTile[3].second = QStringLiteral("AAAA");
    QTest::newRow("undecodable tile")
        << project(badTile)
        << QStringList{ "Couldn't decode 'Map_Object_03' image! Unsupported image format!" }
        << ModelCheck([](CHAModFile& m) { QVERIFY(!m.mapObjects()->contains(1)); });

    // The text is read from its right end as one flag a digit: 101 sets the last and the third
    // from last. A digit other than 0 or 1 counts by being odd, so 2 reads as 0 and 3 as 1, and
    // the letter in 1a reads as 0. Property_00 belongs to object 0, which makes 55 flag texts for
    // 54 tiles.
    QTest::newRow("flag strings")
        << project(tiles(54) + Elements{ { "Properties_Count", "55" },
                                         { "Property_00", "10000000" },
                                         { "Property_01", "101" },
                                         { "Property_02", "2" },
                                         { "Property_03", "3" },
                                         { "Property_04", "1a" } })
        << QStringList{ "The 'Property_05' map object property is not found in the project file!" }
        << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.mapObject(0)->properties().toString(), QStringLiteral("10000000"));
               const CMapObjProperties flags = m.mapObject(1)->properties();
               QVERIFY(flags.key() && flags.medicine());
               QCOMPARE(m.mapObject(1)->properties().toString(), QStringLiteral("00000101"));
               QCOMPARE(m.mapObject(2)->properties().toString(), QStringLiteral("00000000"));
               QCOMPARE(m.mapObject(3)->properties().toString(), QStringLiteral("00000001"));
               QCOMPARE(m.mapObject(4)->properties().toString(), QStringLiteral("00000010"));
           });
    // Fewer texts than needed are reported, but those that are there still take effect.
    QTest::newRow("too few flags announced")
        << project(tiles(54) + Elements{ { "Properties_Count", "2" }, { "Property_00", "1" },
                                         { "Property_01", "00100000" } })
        << QStringList{ "The project file contains too les map objects properties: 2! Needed: 54." }
        << ModelCheck([](CHAModFile& m) { QVERIFY(m.mapObject(1)->properties().hoard()); });
    QTest::newRow("too many flags announced")
        << project(tiles(54) + Elements{ { "Properties_Count", "60" }, { "Property_55", "1" } })
        << QStringList{ "The project file contains too many map objects properties: 60! Only 55 "
                        "will be used." }
        << ModelCheck([](CHAModFile&) {});
    // The flags go to the tiles the model holds, not to those the file announced.
    QTest::newRow("flags of missing objects")
        << project(tiles(10) + Elements{ { "Properties_Count", "11" }, { "Property_01", "1" } })
        << QStringList{ "Properties_Count: 11 was read as 1" } << ModelCheck([](CHAModFile&) {});

    // Row 1 has five entries, of which one is no number and two name no object; these three become
    // 0 and the row is filled up with zeros to eight cells. Row 2 has nine, and the ninth is
    // dropped instead of running into the next row. 382 rows are missing, 20 are logged and 362
    // counted, the 20th being row 4 of screen 4.
    QTest::newRow("map values")
        << project(tiles(54) + Elements{ { "Screen_Count", "64" },
                                         { "SC01Row_1", "-21 abc 77 1000 5" },
                                         { "SC01Row_2", " 1  2  3  4  5  6  7  8  9" } })
        << QStringList{ "Invalid map object ID value: abc in map row: 'SC01Row_1'! Map object ID "
                        "must be numeric.",
                        "Map object ID: 77 is not defined! Check map row: 'SC01Row_1' in project "
                        "file.",
                        "Map object ID: 1000 is not defined! Check map row: 'SC01Row_1' in "
                        "project file.",
                        "SC01Row_1: -21 abc 77 1000 5 was read as 8 cells",
                        "SC01Row_2:  1  2  3  4  5  6  7  8 ... was read as 8 cells",
                        "The 'SC01Row_3' map row is not found in the project file!",
                        "Left out 362 more messages like: The 'SC04Row_4' map row is not found "
                        "in the project file!" }
        << ModelCheck([](CHAModFile& m) {
               QCOMPARE(cellIds(m, 0, 8), (QList<int>{ -21, 0, 0, 0, 5, 0, 0, 0 }));
               QCOMPARE(cellIds(m, 8, 8), (QList<int>{ 1, 2, 3, 4, 5, 6, 7, 8 }));
               QCOMPARE(m.mapCell(16)->objectId(), 0);
               QCOMPARE(m.mapCell(3071)->objectId(), 0);
           });
    // The wrong count is reported and then replaced by 64. The row of the last screen is read, so
    // it is not cut off with the count.
    QTest::newRow("63 screens are read as 64")
        << project({ { "Screen_Count", "63" }, { "SC64Row_6", "0 0 0 0 0 0 0 0" } })
        << QStringList{ "The project file must be contains: 64 screen map instead of 63!" }
        << ModelCheck([](CHAModFile& m) { QCOMPARE(m.mapCell(3071)->objectId(), 0); });
    // Cells may name enemies, whose ids start at 100. The kinds must be known before the rows are
    // checked, or 100 would be reported as undefined. 101 has no kind behind it and becomes 0.
    QTest::newRow("enemies come before the map")
        << project({ { "Enemy_Count", "1" },
                     { "E1Name", "Crab" },
                     { "E1Sprite", "Crab,Walk,0" },
                     { "E1Bitmap", filledBmp(24, 32, Qt::red) },
                     { "Screen_Count", "64" },
                     { "SC01Row_1", "100 -100 101" } })
        << QStringList{ "Map object ID: 101 is not defined! Check map row: 'SC01Row_1' in project "
                        "file." }
        << ModelCheck([](CHAModFile& m) {
               QCOMPARE(cellIds(m, 0, 3), (QList<int>{ 100, -100, 0 }));
               const auto* crab = qobject_cast<CMapEnemyObj*>(m.mapObject(100));
               QVERIFY(crab);
               QCOMPARE(crab->name(), QStringLiteral("Crab"));
               QCOMPARE(crab->image().size(), QSize(24, 32));
               QCOMPARE(m.enemyCount(), 1);
           });

    // Two more than the 20 a project can hold. The kinds kept take the ids 100 to 119, and each
    // one past them is named in a message.
    Elements manyEnemies{ { "Enemy_Count", "22" } };
    for (int k = 1; k <= 22; ++k) {
        manyEnemies.append({ QStringLiteral("E%1Name").arg(k), QStringLiteral("N%1").arg(k) });
        manyEnemies.append({ QStringLiteral("E%1Bitmap").arg(k), filledBmp(24, 32, Qt::red) });
    }
    QTest::newRow("twenty enemy kinds at most")
        << project(manyEnemies)
        << QStringList{ "Enemy type counter reached the number of maximum kind of enemies: 20! "
                        "The enemy: N21 was skipped.",
                        "Enemy type counter reached the number of maximum kind of enemies: 20! "
                        "The enemy: N22 was skipped." }
        << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.enemyCount(), 20);
               QVERIFY(m.mapObjects()->contains(119));
               QVERIFY(!m.mapObjects()->contains(120));
           });
    // The sprite text has three parts: character, movement and frame index; an empty part between
    // two commas is skipped. The first kind finds no picture and gets no map object, yet the
    // second still has id 101. Ids follow the number of the kind and not the count of pictures, or
    // cells on the map would change their meaning.
    QTest::newRow("enemy pictures from sprites")
        << project(enemySprite() + Elements{ { "Enemy_Count", "2" },
                                             { "E1Name", "A" },
                                             { "E1Sprite", "Nobody,Walk,0" },
                                             { "E1Bitmap", "" },
                                             { "E2Name", "B" },
                                             { "E2Sprite", "Enemy,,Waiting,1" },
                                             { "E2Bitmap", "" } })
        << QStringList{ "Invalid enemy sprite name: 'Nobody' in 'Nobody,Walk,0'!" }
        << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.enemyCount(), 1);
               QVERIFY(!m.mapObjects()->contains(100));
               QCOMPARE(m.mapObject(101)->image().size(), QSize(24, 32));
               QCOMPARE(m.mapObject(101)->image().pixelColor(0, 0), QColor(0, 0, 146));
           });
    // Blanks are not trimmed here, unlike in movement lists, so the name with its leading blank is
    // not found.
    QTest::newRow("enemy sprite with blanks")
        << project(enemySprite() + Elements{ { "Enemy_Count", "1" },
                                             { "E1Name", "A" },
                                             { "E1Sprite", "Enemy, Waiting, 0" },
                                             { "E1Bitmap", "" } })
        << QStringList{ "Invalid movement name: ' Waiting' in 'Enemy, Waiting, 0'!" }
        << ModelCheck([](CHAModFile& m) { QCOMPARE(m.enemyCount(), 0); });
    QTest::newRow("enemy sprite of two parts")
        << project({ { "Enemy_Count", "1" }, { "E1Name", "A" }, { "E1Sprite", "Enemy,Waiting" },
                     { "E1Bitmap", "" } })
        << QStringList{ "Invalid enemy sprite name: 'Enemy,Waiting'! Format must be: "
                        "SpriteName,MovemenetName,FrameCount" }
        << ModelCheck([](CHAModFile& m) { QCOMPARE(m.enemyCount(), 0); });
    QTest::newRow("enemy frame index not a number")
        << project(enemySprite() + Elements{ { "Enemy_Count", "1" },
                                             { "E1Name", "A" },
                                             { "E1Sprite", "Enemy,Waiting,x" },
                                             { "E1Bitmap", "" } })
        << QStringList{ "Invalid frame index: 'x' in 'Enemy,Waiting,x'!" }
        << ModelCheck([](CHAModFile& m) { QCOMPARE(m.enemyCount(), 0); });
    QTest::newRow("enemy bitmap not decodable")
        << project({ { "Enemy_Count", "1" }, { "E1Name", "A" }, { "E1Bitmap", "AAAA" } })
        << QStringList{ "Couldn't decode '<E1Bitmap>' data! Unsupported image format!" }
        << ModelCheck([](CHAModFile& m) { QCOMPARE(m.enemyCount(), 0); });

    const QString frame = filledBmp(12, 16, Qt::blue);
    // Entries are split at semicolons, empty ones skipped, and each must be a pair of name and
    // count. Blanks around the parts are trimmed, so C is taken, and the doubled colon of D counts
    // as one. Counts of 0 and -2 are numbers but bring no frame, so E is not kept even though a
    // frame for it is in the file.
    QTest::newRow("movement entries")
        << project({ { "Sprite_Characters", ";Hero;;" },
                     { "Hero_Movements", "A:1:2;:3;Walk; B : x ; C : 1 ;D::1;E:0;F:-2" },
                     { "Hero_C_01", frame },
                     { "Hero_D_01", frame },
                     { "Hero_E_01", frame } })
        << QStringList{ "Invalid movement data: 'A:1:2' in the project file! Movement data must be "
                        "contain Name:FrameCnt pair.",
                        "Invalid movement data: ':3' in the project file! Movement data must be "
                        "contain Name:FrameCnt pair.",
                        "Invalid movement data: 'Walk' in the project file! Movement data must be "
                        "contain Name:FrameCnt pair.",
                        "Invalid movement data: ' B : x ' in the project file! FrameCnt: 'x' must "
                        "be numeric value." }
        << ModelCheck([](CHAModFile&) {
               Zr::ZrSprite* hero = Zr::ZrSpritesPool::globalInstance()->character("Hero");
               QVERIFY(hero);
               QCOMPARE(hero->movementNames(), (QList<QString>{ "C", "D" }));
           });
    // Frames 2 and 3 are lost, one missing and one not decodable. The others move together without
    // a gap, so the last index is 1 and not 3.
    QTest::newRow("missing and broken frames")
        << project({ { "Sprite_Characters", "Hero" },
                     { "Hero_Movements", "Walk:4" },
                     { "Hero_Walk_01", frame },
                     { "Hero_Walk_03", "AAAA" },
                     { "Hero_Walk_04", frame } })
        << QStringList{ "Sprite XML tag: 'Hero_Walk_02' does not exist or empty in the project "
                        "file!",
                        "Couldn't decode sprite frame: 'Hero_Walk_03'! Unsupported image format!" }
        << ModelCheck([](CHAModFile&) {
               Zr::ZrSprite* hero = Zr::ZrSpritesPool::globalInstance()->character("Hero");
               QVERIFY(hero && hero->selectMovement("Walk"));
               QCOMPARE(hero->lastFrameIdx(), 1);
           });
    // Names of characters, movements and sounds become part of element names on saving. XML allows
    // no blank in a name and no digit at its start, so such entries are skipped with everything
    // that hangs on them, while their neighbours in the same list are kept.
    QTest::newRow("names must be valid")
        << project({ { "Sprite_Characters", "Bad Name;1st;Good" },
                     { "Good_Movements", "Walk Left:1;Walk:1" },
                     { "Good_Walk_01", frame },
                     { "Sound_Names", "Beep;Bad Sound" },
                     { "Beep_sound", "3000,001,240" } })
        << QStringList{ "Invalid sprite character name: 'Bad Name' in the project file! It was "
                        "skipped.",
                        "Invalid sprite character name: '1st' in the project file! It was skipped.",
                        "Invalid movement name: 'Walk Left' in the project file! It was skipped.",
                        "Invalid sound name: 'Bad Sound' in the project file! It was skipped." }
        << ModelCheck([](CHAModFile& m) {
               QCOMPARE(Zr::ZrSpritesPool::globalInstance()->characterNames(),
                        (QList<QString>{ "Good" }));
               QCOMPARE(exportedValue(m, "Sound_Names"), QStringLiteral("Beep"));
           });
    // The fade cycle is kept in eight bits: 321 - 256 = 65. A sound whose data cannot be read
    // stays in the list, but holds no tone, and is saved as the closing 240 alone.
    QTest::newRow("sounds")
        << project({ { "Sound_Fade_Cycle", "321" },
                     { "Sound_Names", "Beep;Broken" },
                     { "Beep_sound", "3000,001,3400,002,240" },
                     { "Broken_sound", "3000,x" } })
        << QStringList{ "Invalid sound data in Broken_sound!" } << ModelCheck([](CHAModFile& m) {
               QCOMPARE(exportedValue(m, "Sound_Fade_Cycle"), QStringLiteral("65"));
               QCOMPARE(exportedValue(m, "Beep_sound"), QStringLiteral("3000,001,3400,002,240"));
               QCOMPARE(exportedValue(m, "Broken_sound"), QStringLiteral("240"));
           });

    // A picture of 16x10 is two glyphs of 8x10, and the table has a line for each. Lines may end
    // in a carriage return and a line feed; neither is kept in the entries.
    QTest::newRow("font")
        << project({ { "Font_Bitmap", filledBmp(16, 10, Qt::white) },
                     { "Font_Chartable",
                       QString::fromLatin1(QByteArray("A\t0\r\nB\t1").toBase64()) } })
        << QStringList{} << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.font()->fontBitmaps().size(), 2);
               QCOMPARE(m.font()->chartable(), (QList<QString>{ "A\t0", "B\t1" }));
           });
    // A bitmap without its character table could not be matched to characters, so neither part is
    // taken.
    QTest::newRow("font needs both parts")
        << project({ { "Font_Bitmap", filledBmp(16, 10, Qt::white) } }) << QStringList{}
        << ModelCheck([](CHAModFile& m) { QVERIFY(m.font()->fontBitmap().isNull()); });
    // Unlike tiles, the main screen keeps colours the TVC does not have, as (1, 2, 3) shows.
    QTest::newRow("main screen as decoded")
        << project({ { "BMP", filledBmp(128, 240, QColor(1, 2, 3)) } }) << QStringList{}
        << ModelCheck([](CHAModFile& m) {
               QCOMPARE(m.mainScreen().size(), QSize(128, 240));
               QCOMPARE(m.mainScreen().pixelColor(0, 0), QColor(1, 2, 3));
           });
    QTest::newRow("main screen not decodable")
        << project({ { "BMP", "AAAA" } })
        << QStringList{ "Couldn't decode main screen image! Unsupported image format!" }
        << ModelCheck([](CHAModFile& m) { QVERIFY(m.mainScreen().isNull()); });
}

void TestProjectXml::importRule()
{
    QFETCH(QString, xml);
    QFETCH(QStringList, messages);
    QFETCH(ModelCheck, check);

    CHAModFile model;
    QVERIFY(importText(model, xml));
    const QStringList logged = m_log.problems();
    // Each expected line must be there as a whole, not as a part of another. On failure the full
    // log is printed, since the cause is usually a line that differs by a word.
    for (const QString& message : messages)
        QVERIFY2(logged.contains(message), qPrintable(logged.join(QLatin1Char('\n'))));
    check(model);
}

void TestProjectXml::staleEnemyObjectsAreRemoved()
{
    CHAModFile model;
    QVERIFY(importText(model, project({ { "Enemy_Count", "2" },
                                        { "E1Name", "A" },
                                        { "E1Bitmap", filledBmp(24, 32, Qt::red) },
                                        { "E2Name", "B" },
                                        { "E2Bitmap", filledBmp(24, 32, Qt::blue) } })));
    QVERIFY(model.mapObjects()->contains(101));
    // The same model reads a second file with fewer kinds. The object with id 101 came from the
    // first file and has to go, or cells could still name an enemy that the project no longer
    // lists. Id 100 stays in use but belongs to the new kind.
    QVERIFY(importText(model, project({ { "Enemy_Count", "1" },
                                        { "E1Name", "C" },
                                        { "E1Bitmap", filledBmp(24, 32, Qt::green) } })));
    QCOMPARE(model.enemyCount(), 1);
    QVERIFY(!model.mapObjects()->contains(101));
    QCOMPARE(qobject_cast<CMapEnemyObj*>(model.mapObject(100))->name(), QStringLiteral("C"));
}

// Guy is in the list of characters, but its empty movement list leaves it without frames, and a
// character without frames is not kept. The message is critical, so it also reaches the lines
// shown after an Open.
void TestProjectXml::emptyMovementListRemovesCharacter()
{
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    CHAModFile model;
    QVERIFY(importText(model, project({ { "Sprite_Characters", "Guy;Other" },
                                        { "Guy_Movements", "" },
                                        { "Other_Movements", "Walk:1" },
                                        { "Other_Walk_01", filledBmp(8, 8, Qt::red) } })));
    QVERIFY(m_log.contains(
        QStringLiteral("The Guy_Movements does not contain any data in the project file!"),
        QtCriticalMsg));
    QCOMPARE(pool->characterNames(), (QList<QString>{ "Other" }));
}

// The characters a file lists are all it holds; a file without the list
// leaves the pool to the project read before it.
void TestProjectXml::characterListIsTheWholePool()
{
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    // Put in by hand before the first import: one name that the file also lists and one that it
    // does not. Other must be gone afterwards and Guy must come second, as in the file's list and
    // not as in the pool before.
    pool->addCharacter(QStringLiteral("Guy"), false);
    pool->addCharacter(QStringLiteral("Other"), false);
    const QString frame = filledBmp(8, 8, Qt::red);
    CHAModFile model;
    QVERIFY(importText(model, project({ { "Sprite_Characters", "Hero;Guy" },
                                        { "Hero_Movements", "Walk:1" },
                                        { "Hero_Walk_01", frame },
                                        { "Guy_Movements", "Walk:1" },
                                        { "Guy_Walk_01", frame } })));
    QCOMPARE(pool->characterNames(), (QList<QString>{ "Hero", "Guy" }));

    // No list at all is not the same as an empty one: here the characters stay.
    QVERIFY(importText(model, project({ { "Prolog", "No sprites here." } })));
    QCOMPARE(pool->characterNames(), (QList<QString>{ "Hero", "Guy" }));

    // The element is present and empty, which says that the project has no characters, so the pool
    // is cleared.
    QVERIFY(importText(model, project({ { "Sprite_Characters", "" } })));
    QVERIFY(pool->characterNames().isEmpty());
}

// Reading the default and saving it must give back the same bytes apart from the save time. That
// ties three things together: the reader loses nothing, the writer keeps its layout, and the
// stored default is in the form the present writer produces. A change to the written format needs
// the resource saved anew.
void TestProjectXml::defaultProjectRoundTrip()
{
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(model.importFromXml(kDefaultProject));
    QVERIFY2(m_log.problems().isEmpty(), qPrintable(m_log.problems().join(QLatin1Char('\n'))));

    const QString file = m_dir.filePath(QStringLiteral("roundtrip.xml"));
    QVERIFY(model.exportToXml(file));
    QVERIFY(m_log.problems().isEmpty());
    const QByteArray original = fileBytes(kDefaultProject);
    const QByteArray written = fileBytes(file);
    // Makes sure that there is a save time to remove; if the element were renamed, the comparison
    // below would fail for a reason that is hard to see.
    QVERIFY(original.contains("<TS>"));
    QVERIFY(withoutTimeStamp(original) == withoutTimeStamp(written));
}

void TestProjectXml::defaultProjectContents()
{
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(model.importFromXml(kDefaultProject));
    // The numbers from here on describe the shipped default project. Other tests quote several of
    // them in expected messages.
    QCOMPARE(model.startMapCellIndex(), quint16(2703));
    QCOMPARE(model.endMapCellIndex(), quint16(1564));
    QCOMPARE(model.mainScreen().size(), QSize(128, 240));
    QCOMPARE(model.mapObjectsImage().size(), QSize(648, 32));
    QCOMPARE(model.enemyCount(), 2);
    QCOMPARE(model.font()->fontBitmap().size(), QSize(1024, 10));
    QCOMPARE(model.font()->chartable().size(), 128);
    QCOMPARE(int(model.textColor()), 0);
    QCOMPARE(model.displayLifeLeft(), quint8(54));
    QCOMPARE(model.displayWeaponTop(), quint8(145));
    QVERIFY(model.prolog().size() <= 456);

    int mirrored = 0;
    for (const CMapCell* cell : *model.mapCells()) {
        // Ids must fit a signed byte, and without its sign each must name an object that exists. A
        // negative id is a mirrored tile, of which the default has exactly one, tile 21.
        QVERIFY(cell->objectId() >= -128 && cell->objectId() <= 127);
        QVERIFY(model.mapObjects()->contains(CHAModFile::objectIdOf(cell->objectId())));
        if (cell->objectId() < 0) {
            QCOMPARE(cell->objectId(), -21);
            ++mirrored;
        }
    }
    QCOMPARE(mirrored, 1);
    // The start and the end cell hold object 0.
    QCOMPARE(model.mapCell(2703)->objectId(), 0);
    QCOMPARE(model.mapCell(1564)->objectId(), 0);

    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    QCOMPARE(pool->characterNames(), (QList<QString>{ "Guy", "GuyW", "Enemy", "Boss", "Sword" }));
    QCOMPARE(pool->character("Guy")->movementNames(),
             (QList<QString>{ "Walk_Right", "Walk_Down", "Walk_Left", "Walk_Up" }));
    QVERIFY(pool->character("Enemy")->selectMovement("Waiting"));
    QCOMPARE(exportedValue(model, "Sound_Fade_Cycle"), QStringLiteral("65"));
    QCOMPARE(exportedValue(model, "Sound_Names").split(';').size(), 13);
    QCOMPARE(exportedValue(model, "Hoard_sound"),
             QStringLiteral("3000,001,3400,002,3800,002,4095,002,240"));
}

// Checks the shape of a saved file with xmllint, a parser outside Qt, which has to be installed
// where the tests run. XPath queries count and name the elements; at the end the text is compared
// with xmllint's own formatting.
void TestProjectXml::exportStructure()
{
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(model.importFromXml(kDefaultProject));
    const QString file = m_dir.filePath(QStringLiteral("structure.xml"));
    QVERIFY(model.exportToXml(file));

    // One process for each query. If the tool is missing or the query fails, the output is empty
    // and the comparison that follows fails.
    const auto xpath = [&file](const QString& expression) {
        QProcess lint;
        lint.start(QStringLiteral("xmllint"), { QStringLiteral("--xpath"), expression, file });
        lint.waitForFinished();
        return QString::fromUtf8(lint.readAllStandardOutput()).trimmed();
    };
    QProcess check;
    check.start(QStringLiteral("xmllint"), { QStringLiteral("--noout"), file });
    QVERIFY(check.waitForFinished());
    QCOMPARE(check.exitCode(), 0);

    const QStringList sections = { "Header", "Story", "Font", "GFX", "SFX", "MOD_Data", "Enemies" };
    // XPath positions start at 1, while the list starts at 0.
    for (int i = 0; i < sections.size(); ++i)
        QCOMPARE(xpath(QStringLiteral("name(/Hoard_Atoll_MOD/*[%1])").arg(i + 1)), sections.at(i));
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/*)"), QStringLiteral("7"));
    QCOMPARE(xpath("count(//@*)"), QStringLiteral("0"));
    QCOMPARE(xpath("string(/Hoard_Atoll_MOD/Header/Version)"), QStringLiteral("v0.9"));
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/GFX/Map_Objects/*[starts-with(name(),'Map_Object_')])"),
             QStringLiteral("54"));
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/GFX/Main_Screen/BMP)"), QStringLiteral("1"));
    // One list of names and five characters make 6.
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/GFX/Sprites/*[starts-with(name(),'Sprite_')])"),
             QStringLiteral("6"));
    // The movement list, the transparent colour and four movements of three frames: 1 + 1 + 12 =
    // 14.
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/GFX/Sprites/Sprite_Guy/*)"), QStringLiteral("14"));
    QCOMPARE(xpath("name(/Hoard_Atoll_MOD/GFX/Sprites/Sprite_Guy/*[2])"),
             QStringLiteral("Guy_Transparent_Color"));
    // XPath 1.0 has no function for the end of a name, so the last six characters are cut out and
    // compared.
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/SFX/*[substring(name(), string-length(name()) - 5) "
                   "= '_sound'])"),
             QStringLiteral("13"));
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/MOD_Data/*)"), QStringLiteral("50"));
    QCOMPARE(xpath("string(/Hoard_Atoll_MOD/MOD_Data/Map_Objects_properties/Properties_Count)"),
             QStringLiteral("55"));
    // 55 flag texts, for object 0 and 54 tiles, and the element with their count.
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/MOD_Data/Map_Objects_properties/*)"),
             QStringLiteral("56"));
    // 64 screens and their count; the next line counts the rows, 64 x 6 = 384.
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/MOD_Data/Map/*)"), QStringLiteral("65"));
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/MOD_Data/Map/*/*)"), QStringLiteral("384"));
    QCOMPARE(xpath("name(/Hoard_Atoll_MOD/MOD_Data/Map/Screen_64/*[6])"),
             QStringLiteral("SC64Row_6"));
    QCOMPARE(xpath("count(/Hoard_Atoll_MOD/Enemies/Enemy_2/*)"), QStringLiteral("3"));
    QCOMPARE(xpath("string(/Hoard_Atoll_MOD/MOD_Data/Start_Map_Cell_Index)"),
             QStringLiteral("2703"));

    // The layout: xmllint's own indentation of four blanks gives the same text.
    QProcess format;
    // The indentation of xmllint is set through its environment. The variable is added to a copy
    // of the present environment, so the program is still found on the path.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XMLLINT_INDENT"), QStringLiteral("    "));
    format.setProcessEnvironment(environment);
    format.start(QStringLiteral("xmllint"), { QStringLiteral("--format"), file });
    QVERIFY(format.waitForFinished(60000));
    QString ours = QString::fromUtf8(fileBytes(file));
    // xmllint writes an empty element as one tag, the project writer as a pair. The text of this
    // side is changed to the short form before the comparison; the back reference makes sure that
    // the two tags belong together.
    static const QRegularExpression emptyElement(QStringLiteral("<(\\w+)></\\1>"));
    ours.replace(emptyElement, QStringLiteral("<\\1/>"));
    QCOMPARE(QString::fromUtf8(format.readAllStandardOutput()), ours);
    QVERIFY(ours.endsWith(QStringLiteral("</Hoard_Atoll_MOD>\n")));
    QVERIFY(!ours.contains(QLatin1Char('\r')));
}

void TestProjectXml::exportOfNewModel()
{
    CHAModFile model;
    model.setLogger(&m_log);
    const QString file = m_dir.filePath(QStringLiteral("new.xml"));
    QVERIFY(model.exportToXml(file));
    QVERIFY(m_log.problems().isEmpty());
    // A model without tiles holds object 0 alone, hence one flag text. The element of the first
    // tile is still written, but empty, which the next line tells apart from a missing one.
    QCOMPARE(exportedValue(model, "Properties_Count"), QStringLiteral("1"));
    QCOMPARE(exportedValue(model, "Map_Object_01"), QString());
    QCOMPARE(exportedValue(model, "Enemy_Count"), QStringLiteral("2"));
    QCOMPARE(exportedValue(model, "SC01Row_1"),
             QStringLiteral("-127 -127 -127 -127 -127 -127 -127 -127"));

    // The built-in enemy pictures: 24-bit BMP files of two different figures
    // in the same five colours.
    const QSet<QRgb> palette = { qRgb(0, 0, 146), qRgb(146, 146, 0), qRgb(146, 146, 146),
                                 qRgb(0, 0, 0), qRgb(255, 255, 0) };
    QList<QByteArray> bitmaps;
    for (const QString& tag : { QStringLiteral("E1Bitmap"), QStringLiteral("E2Bitmap") }) {
        const QByteArray bmp = QByteArray::fromBase64(exportedValue(model, tag).toLatin1());
        // 24 x 32 pixels of three bytes are 2304, and the headers add 54. No padding is needed, as
        // a row of 72 bytes is a multiple of four.
        QCOMPARE(bmp.size(), 2358);
        // Offset 14 holds the size of the info header and offset 28 the bits a pixel. They are
        // read from the bytes, because a decoded image no longer shows the form it was stored in.
        QCOMPARE(qFromLittleEndian<quint32>(bmp.constData() + 14), 40u);
        QCOMPARE(qFromLittleEndian<quint16>(bmp.constData() + 28), quint16(24));
        const QImage image = QImage::fromData(bmp, "BMP");
        QCOMPARE(image.size(), QSize(24, 32));
        QSet<QRgb> colors;
        // The set collects the distinct colours of all pixels. The alpha bits are forced on, so
        // the same colour counts once whatever the decoder puts in the unused byte.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colors.insert(image.pixel(x, y) | 0xFF000000u);
        QCOMPARE(colors, palette);
        QCOMPARE(image.pixel(0, 0) | 0xFF000000u, qRgb(255, 255, 0));
        bitmaps.append(bmp);
    }
    QVERIFY(bitmaps.at(0) != bitmaps.at(1));

    // The built-in enemies travel with their own pictures.
    CHAModFile other;
    QVERIFY(importText(other, QString::fromUtf8(fileBytes(file))));
    QCOMPARE(other.enemyCount(), 2);
    QCOMPARE(other.mapObject(101)->image().size(), QSize(24, 32));
}

void TestProjectXml::exportWritesEveryEnemy()
{
    CHAModFile model;
    QVERIFY(importText(model, project({ { "Enemy_Count", "3" },
                                        { "E1Name", "A" },
                                        { "E1Bitmap", filledBmp(24, 32, Qt::red) },
                                        { "E2Name", "B" },
                                        { "E2Sprite", "Nobody,Walk,0" },
                                        { "E2Bitmap", "" },
                                        { "E3Name", "C" },
                                        { "E3Bitmap", filledBmp(24, 32, Qt::blue) } })));
    QCOMPARE(model.enemyCount(), 2);
    // The model counts two kinds with a picture, but the file holds three. The second one, whose
    // sprite cannot be found, is written with its name and sprite text and an empty bitmap. Left
    // out, it would pull the third kind from id 102 to 101 and change what the map's cells mean.
    QCOMPARE(exportedValue(model, "Enemy_Count"), QStringLiteral("3"));
    QCOMPARE(exportedValue(model, "E2Sprite"), QStringLiteral("Nobody,Walk,0"));
    QCOMPARE(exportedValue(model, "E2Bitmap"), QString());
    QCOMPARE(exportedValue(model, "E3Name"), QStringLiteral("C"));
    QVERIFY(!exportedValue(model, "E3Bitmap").isEmpty());
    // With enemies missing from the table the count follows what is written.
    QCOMPARE(exportedValue(model, "Properties_Count"), QStringLiteral("1"));
}

void TestProjectXml::exportSprites()
{
    CHAModFile model;
    // With an empty pool the list is written as an empty element, while no element for a single
    // character appears.
    QCOMPARE(exportedValue(model, "Sprite_Characters"), QString());
    QCOMPARE(exportedValue(model, "Sprite_Hero"), QStringLiteral("<missing>"));

    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    Zr::ZrSprite* hero = pool->addCharacter(QStringLiteral("Hero"), false);
    QVERIFY(pool->addCharacter(QStringLiteral("Empty"), false));
    // Alpha 0 makes the green of the frames clear in the editor. The colour itself is saved with
    // its alpha in an element of its own, so it can be restored on reading.
    hero->setTransparentColor(QColor(0, 255, 0, 0));
    QImage frame(12, 16, QImage::Format_RGB32);
    frame.fill(QColor(0, 255, 0));
    frame.setPixelColor(0, 0, QColor(0, 0, 146));
    hero->addMovementFrame(QStringLiteral("Walk"), frame);
    hero->addMovementFrame(QStringLiteral("Idle"), frame);
    // Leaves a movement that exists but has no frames. It is saved with the count 0 and without
    // any frame element.
    hero->movement(QStringLiteral("Idle")).clear();

    QCOMPARE(exportedValue(model, "Sprite_Characters"), QStringLiteral("Hero;Empty"));
    QCOMPARE(exportedValue(model, "Hero_Movements"), QStringLiteral("Walk:1;Idle:0"));
    QCOMPARE(exportedValue(model, "Empty_Movements"), QString());
    QCOMPARE(exportedValue(model, "Hero_Idle_01"), QStringLiteral("<missing>"));
    QCOMPARE(exportedValue(model, "Hero_Transparent_Color"), QStringLiteral("0,255,0,0"));
    QCOMPARE(exportedValue(model, "Empty_Transparent_Color"), QStringLiteral("255,255,255,0"));
    // The transparent colour is written back opaque.
    const QImage written = QImage::fromData(
        QByteArray::fromBase64(exportedValue(model, "Hero_Walk_01").toLatin1()), "BMP");
    QCOMPARE(written.size(), QSize(12, 16));
    QCOMPARE(written.pixelColor(5, 5), QColor(0, 255, 0));
    QCOMPARE(written.pixelColor(0, 0), QColor(0, 0, 146));
}

void TestProjectXml::transparentColorIsRead_data()
{
    // A null text leaves the element out, an empty one writes it empty. The two are listed with
    // different messages, although both keep the preset colour.
    QTest::addColumn<QString>("element");
    QTest::addColumn<QColor>("colour");
    // The line that lists what was kept, "%1" standing for the element.
    QTest::addColumn<QString>("listed");

    // White with alpha 0, the colour a character has until a file names another one.
    const QColor preset(255, 255, 255, 0);
    const QString invalid = QStringLiteral(
        "Invalid transparent color: '%1' in 'Guy_Transparent_Color' of the project file! It "
        "must be red,green,blue,alpha of 0 to 255; '255,255,255,0' is kept.");
    QTest::newRow("missing, as in earlier files")
        << QString() << preset
        << QStringLiteral("Guy_Transparent_Color was not in the file, the default's 255,255,255,0 "
                          "is kept");
    QTest::newRow("clear cyan") << QStringLiteral("0,255,255,0") << QColor(0, 255, 255, 0)
                                << QString();
    QTest::newRow("blanks around values") << QStringLiteral(" 255, 0 ,255,255 ")
                                          << QColor(255, 0, 255) << QString();
    QTest::newRow("empty") << QStringLiteral("") << preset << invalid;
    QTest::newRow("three values") << QStringLiteral("0,255,255") << preset << invalid;
    QTest::newRow("above 255") << QStringLiteral("0,256,255,0") << preset << invalid;
    QTest::newRow("negative") << QStringLiteral("0,-1,255,0") << preset << invalid;
    QTest::newRow("not a number") << QStringLiteral("0,x,255,0") << preset << invalid;
}

// A file names each character's transparent colour; the frames take their
// transparency from it. Files without it keep the preset colour, listed.
void TestProjectXml::transparentColorIsRead()
{
    QFETCH(QString, element);
    QFETCH(QColor, colour);
    QFETCH(QString, listed);
    QImage frame(4, 2, QImage::Format_RGB32);
    // One pixel is blue and the rest cyan. The blue one must stay opaque in every row; a cyan one
    // tells whether the colour read from the file was used.
    frame.fill(QColor(0, 255, 255));
    frame.setPixelColor(0, 0, QColor(0, 0, 146));
    Elements elements{ { "Sprite_Characters", "Guy" },
                       { "Guy_Movements", "Walk:1" },
                       { "Guy_Walk_01", bmpBase64(frame) } };
    // Asks for null and not for empty, so that the row with an empty text still writes its
    // element.
    if (!element.isNull())
        elements.append({ QStringLiteral("Guy_Transparent_Color"), element });
    CHAModFile model;
    QVERIFY(importText(model, project(elements)));

    Zr::ZrSprite* guy = Zr::ZrSpritesPool::globalInstance()->character("Guy");
    QVERIFY(guy);
    QCOMPARE(guy->transparentColor(), colour);
    const QImage read = guy->frame(QStringLiteral("Walk"), 0);
    QCOMPARE(qAlpha(read.pixel(0, 0)), 255);
    // The alpha is left out of this comparison and then used as the expected value: a clear cyan
    // of alpha 0 makes the cyan pixel clear. With any other colour the pixel stays at 255.
    const bool cyanIsTransparent = colour.rgb() == qRgb(0, 255, 255);
    QCOMPARE(qAlpha(read.pixel(1, 0)), cyanIsTransparent ? colour.alpha() : 255);
    const QStringList messages =
        m_log.problems().filter(QStringLiteral("Guy_Transparent_Color"));
    QCOMPARE(messages, listed.isEmpty() ? QStringList() : QStringList{listed.arg(element)});
}

void TestProjectXml::exportMapRowsAndHoards()
{
    CHAModFile model;
    model.setLogger(&m_log);
    const Elements enemy{ { "Enemy_Count", "1" }, { "E1Bitmap", filledBmp(24, 32, Qt::red) } };
    QVERIFY(importText(model, project(tiles(54) + enemy)));
    CMapObjProperties hoard;
    hoard.setHoard(true);
    // Two of these cells hold tile 7, one of them mirrored. The loop below adds 298 more, from 100
    // to 397, which makes 300 hoards. A mirrored hoard counts like the other.
    const QList<int> row = { -21, 5, 0, 100, -7, 54, 7, 0 };
    // The flag is set on the object and not on cells, so it turns each cell that names tile 7 into
    // a hoard.
    model.mapObject(7)->setProperties(hoard);
    QVERIFY(model.clearMap());
    for (int i = 0; i < row.size(); ++i)
        QVERIFY(model.setMapCellObjectId(i, row.at(i)));
    for (int index = 100; index < 398; ++index)
        QVERIFY(model.setMapCellObjectId(index, -7));
    m_log.clear();
    // The true count is written although it no longer fits the byte the game keeps it in; a
    // message says so. Each call of exportedValue saves again, so the number of such messages is
    // checked before the next one.
    QCOMPARE(exportedValue(model, "Max_Hoard"), QStringLiteral("300"));
    QCOMPARE(m_log.count(QStringLiteral("The count of hoards(300) in the map more than 255. The "
                                        "m_maxHoard variable size 1 byte so it does not store "
                                        "bigger number of 255! ")),
             1);
    // Numbers are padded to three characters and separated by a blank, so the columns of a screen
    // line up in the file.
    QCOMPARE(exportedValue(model, "SC01Row_1"), QStringLiteral("-21   5   0 100  -7  54   7   0"));
    QCOMPARE(exportedValue(model, "Property_07"), QStringLiteral("00100000"));
}

void TestProjectXml::exportFailureKeepsOldFile()
{
    CHAModFile model;
    model.setLogger(&m_log);
    // The parent folders do not exist, and the save is expected to fail instead of creating them.
    const QString missing = m_dir.filePath(QStringLiteral("no/such/folder/p.xml"));
    QVERIFY(!model.exportToXml(missing));
    QCOMPARE(m_log.messages(QtCriticalMsg).value(0),
             QStringLiteral("Couldn't write project file: '%1'!").arg(missing));

    // A save replaces the old file as a whole.
    const QString file = m_dir.filePath(QStringLiteral("replace.xml"));
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // A million letters that a project does not contain in a row. If the save wrote over the old
    // file without replacing it, part of them could remain after the new end.
    old.write(QByteArray(1000000, 'x'));
    old.close();
    QVERIFY(model.exportToXml(file));
    QVERIFY(fileBytes(file).startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"));
    QVERIFY(!fileBytes(file).contains("xxx"));
}

// The disk fills part way through the save: the system says why, and the old
// project stays as it was.
void TestProjectXml::exportOnFullDiskSaysWhy()
{
    CHAModFile model;
    QVERIFY(model.importFromXml(kDefaultProject));
    model.setLogger(&m_log);
    const QString file = m_dir.filePath(QStringLiteral("full.xml"));
    // Short known content takes the place of the old project. It must be there unchanged after the
    // failed save, so the new text may not be written straight over it.
    QVERIFY(writeFileBytes(file, "old project"));
    bool saved = true;
    {
        // Stands for the full disk: a file may not grow past 4096 bytes while this object lives,
        // and a project is much larger. The block ends before the checks, so they run without the
        // limit.
        const FileSizeLimit limit(4096);
        saved = model.exportToXml(file);
    }
    QVERIFY(!saved);
    QCOMPARE(model.lastErrorStr(),
             QStringLiteral("Couldn't write project file: '%1'!\nError in write file: '%1'! File "
                            "too large")
                 .arg(file));
    QCOMPARE(fileBytes(file), QByteArray("old project"));
}

void TestProjectXml::storyTextsReadBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    // Texts an XML parser would alter or a reader might take for nothing: blanks alone, line ends
    // of three kinds, and characters that are markup.
    QTest::newRow("blanks") << "   ";
    QTest::newRow("a line feed") << "\n";
    QTest::newRow("a tab") << "\t";
    QTest::newRow("carriage returns") << "one\r\ntwo\rthree";
    QTest::newRow("carriage returns and blanks") << " \r\n\r ";
    QTest::newRow("blanks around a word") << "  word \n";
    QTest::newRow("markup characters") << "<b>&amp;</b> \"'";
    QTest::newRow("empty") << "";
}

// A text saved is the text opened, whatever the dialog let the user type.
void TestProjectXml::storyTextsReadBackAsWritten()
{
    QFETCH(QString, text);
    CHAModFile model;
    QVERIFY(model.importFromXml(kDefaultProject));
    model.setProlog(text);
    // The added carriage return gives the epilog a line end of the kind XML does not keep. A
    // parser turns a plain carriage return into a line feed, so the text comes back right when the
    // writer puts it as a character reference.
    model.setEpilog(text + QStringLiteral("\r"));
    const QString file = m_dir.filePath(QStringLiteral("story.xml"));
    QVERIFY(model.exportToXml(file));

    CHAModFile opened;
    opened.setLogger(&m_log);
    QVERIFY(opened.importFromXml(file));
    QCOMPARE(opened.prolog(), text);
    QCOMPARE(opened.epilog(), text + QStringLiteral("\r"));
    QVERIFY(!opened.readChangedValues());
    // The digest covers what the getters above do not: the whole content of the project has to be
    // the same after the trip through the file.
    QCOMPARE(opened.contentDigest(), model.contentDigest());
}

void TestProjectXml::exportOfATextXmlCannotHoldFails_data()
{
    QTest::addColumn<QString>("text");
    // A form feed is no character of XML 1.0, not even as a reference. The other rows hold halves
    // of surrogate pairs, alone or in the wrong order, which stand for no character and have no
    // UTF-8 form.
    QTest::newRow("form feed") << QStringLiteral("page\fbreak");
    QTest::newRow("half a surrogate pair") << QStringLiteral("smile ") + QChar(0xD83D);
    QTest::newRow("a low surrogate first")
        << QString(QChar(0xDE00)) + QChar(0xD83D) + QStringLiteral("x");
}

// The writer would leave the character out: the save fails and says why.
void TestProjectXml::exportOfATextXmlCannotHoldFails()
{
    QFETCH(QString, text);
    CHAModFile model;
    QVERIFY(model.importFromXml(kDefaultProject));
    model.setEpilog(text);
    // The setter takes the text as it is, so the model may hold something that cannot be saved.
    // The check comes with the save, and the old file stays.
    QVERIFY(!CHAModFile::isStorableText(model.epilog()));
    const QString file = m_dir.filePath(QStringLiteral("formfeed.xml"));
    QVERIFY(writeFileBytes(file, "old project"));
    QVERIFY(!model.exportToXml(file));
    QCOMPARE(model.lastErrorStr(),
             QStringLiteral("Couldn't write project file: '%1'! It holds a character that XML "
                            "cannot hold.")
                 .arg(file));
    QCOMPARE(fileBytes(file), QByteArray("old project"));
}

void TestProjectXml::fuzzedCopiesImportSafely()
{
    const QByteArray original = fileBytes(kDefaultProject);
    QVERIFY(!original.isEmpty());
    // A fixed start value gives the same variants in each run, so a failure can be repeated.
    quint32 state = 12345u;
    // A linear congruential generator that wraps at 32 bits. Its lowest bits repeat after a few
    // steps, so the lowest eight are dropped before the remainder is taken. The range must not be
    // 0.
    const auto next = [&state](quint32 range) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % range;
    };
    // Values at the edges of integer types, texts that are no numbers, lists with empty parts, and
    // a few letters that decode as Base64 but not as an image.
    static const QByteArray junk[] = { "-1", "999999999999", "abc", "", "-2147483648", "2147483647",
                                       "65536", "0", "1000", "-128", "A;B;;C", ":::", "AAAA",
                                       "4294967295" };

    QList<QByteArray> variants;
    // Thirty beginnings of the file, from one 31st of it to thirty. The whole file is not among
    // them, so each one breaks off somewhere.
    for (int cut = 1; cut <= 30; ++cut)
        variants.append(original.left(qsizetype(original.size()) * cut / 31));
    for (int round = 0; round < 40; ++round) {
        QByteArray mutated = original;
        for (int edit = 0; edit < 6; ++edit) {
            // Replace the text of a random element with a troublesome value.
            const qsizetype at = mutated.indexOf('>', next(quint32(mutated.size())));
            const qsizetype end = at < 0 ? -1 : mutated.indexOf('<', at);
            // The text between a > and the next < is replaced. It may be the content of an element
            // or the blanks between two tags; both are of interest. Near the end of the file no >
            // may follow, and the edit is skipped.
            if (at >= 0 && end > at)
                mutated.replace(at + 1, end - at - 1, junk[next(std::size(junk))]);
        }
        // Single bytes overwritten with digits can hit a tag name as well as a value, so part of
        // the variants is no longer well-formed.
        for (int flip = 0; flip < 3; ++flip)
            mutated[next(quint32(mutated.size()))] = char('0' + next(10));
        variants.append(mutated);
    }

    for (int i = 0; i < variants.size(); ++i) {
        CHAModFile model;
        model.setLogger(&m_log);
        const QString file = m_dir.filePath(QStringLiteral("fuzz.xml"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(variants.at(i));
        out.close();
        // The result is not looked at, since a variant may be taken or refused. What counts is
        // that the read comes back and that the model can be saved afterwards.
        model.importFromXml(file);
        QVERIFY(model.exportToXml(m_dir.filePath(QStringLiteral("fuzz-out.xml"))));
        m_log.clear();
    }
}

void TestProjectXml::hostileFrameCountsStayBounded()
{
    // Thousands of movements, each claiming a million frames of a tiny file.
    QStringList movements;
    // Together the list claims three thousand million frames, and the file holds none. Reading
    // must follow what is in the file and not what is claimed.
    for (int i = 0; i < 3000; ++i)
        movements.append(QStringLiteral("M%1:1000000").arg(i));
    CHAModFile model;
    QVERIFY(importText(model, project({ { "Sprite_Characters", "Hero" },
                                        { "Hero_Movements", movements.join(';') } })));
    int missing = 0;
    for (const QString& message : m_log.messages(QtCriticalMsg))
        missing += message.startsWith(QStringLiteral("Sprite XML tag: 'Hero_M")) ? 1 : 0;
    // Some missing frames have to be reported, but far fewer than movements are listed. The second
    // check prints the number when it fails.
    QVERIFY(missing > 0);
    QVERIFY2(missing < 100, qPrintable(QString::number(missing)));
}

namespace {

// A document whose Prolog is the innermost of the given levels, nested in
// <a> elements after what comes first.
QString nestedDocument(const QString& before, int levels)
{
    QString xml = QStringLiteral("<Hoard_Atoll_MOD>%1<Screen_Count>64</Screen_Count>").arg(before);
    // The root is level 1 and the Prolog stands at the level asked for, so the loop adds two
    // elements less than that: 254 for 256 levels. What is passed in before is closed again and
    // adds no depth.
    for (int level = 2; level < levels; ++level)
        xml += QStringLiteral("<a>");
    xml += QStringLiteral("<Prolog>deep</Prolog>");
    for (int level = 2; level < levels; ++level)
        xml += QStringLiteral("</a>");
    xml += QStringLiteral("</Hoard_Atoll_MOD>");
    return xml;
}

} // namespace

void TestProjectXml::deeplyNestedDocument_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("levels");
    QTest::addColumn<bool>("accepted");
    // A parser that lets a part of the file pass unchecked is refused the
    // same: an undeclared prefix, a namespace, a document type.
    const QString prefix = QStringLiteral("<Info></Info><q:x/>");
    // An element with a namespace of its own, complete in itself. It comes before the deep part,
    // so it is what the parser meets first.
    const QString space = QStringLiteral("<n:x xmlns:n=\"urn:n\"/>");
    // The rows come in pairs around the bound of 256, with and without such an element in front,
    // to show that it does not move the bound by a level.
    QTest::newRow("at the bound") << QString() << 256 << true;
    QTest::newRow("one level deeper") << QString() << 257 << false;
    QTest::newRow("hostile") << QString() << 100000 << false;
    QTest::newRow("undeclared prefix, at the bound") << prefix << 256 << true;
    QTest::newRow("undeclared prefix, one level deeper") << prefix << 257 << false;
    QTest::newRow("undeclared prefix, hostile") << prefix << 200000 << false;
    QTest::newRow("namespace, hostile") << space << 200000 << false;
}

// A deep document is refused at its first element past the bound, however
// deep the rest goes: where the reader stopped shows the work it did.
void TestProjectXml::deeplyNestedDocument()
{
    QFETCH(QString, before);
    QFETCH(int, levels);
    QFETCH(bool, accepted);
    CHAModFile model;
    model.setProlog(QStringLiteral("old"));
    // The return value has to match the row. The model starts with a prolog that no document
    // holds, which shows that a refused document left it alone.
    QCOMPARE(importText(model, nestedDocument(before, levels)), accepted);
    QCOMPARE(model.prolog(), accepted ? QStringLiteral("deep") : QStringLiteral("old"));
    if (accepted)
        return;
    QCOMPARE(model.guyMaxLife(), quint8(3));
    QCOMPARE(m_log.problems().size(), 1);
    const QString message = m_log.messages(QtCriticalMsg).value(0);
    QVERIFY2(message.startsWith(QStringLiteral("Invalid XML file: '")), qPrintable(message));
    // The reader stops at the start tag of level 257: the Prolog, or another <a>.
    const QString read = QStringLiteral("<Hoard_Atoll_MOD>%1<Screen_Count>64</Screen_Count>%2%3")
                             .arg(before, QStringLiteral("<a>").repeated(255),
                                  levels == 257 ? QStringLiteral("<Prolog>")
                                                : QStringLiteral("<a>"));
    // The document is one line, so the column is the number of characters read. Up to the start
    // tag that breaks the bound these are the root, the elements before, 255 nested ones and one
    // more tag. A larger column would mean that the reader had gone on after the bound.
    const qsizetype column = read.size();
    QVERIFY2(message.endsWith(QStringLiteral("format! Error: Elements are nested deeper than 256 "
                                             "levels, Line: 1, Column: %1")
                                  .arg(column)),
             qPrintable(message));
}

void TestProjectXml::oversizedImagesRefuseTheFile_data()
{
    QTest::addColumn<Elements>("elements");
    QTest::addColumn<QString>("cause");
    // The sizes are claims in a header without pixels behind them. The message shows that the size
    // was checked before decoding, for otherwise the missing pixels would be the complaint.
    QTest::newRow("main screen") << Elements{{"BMP", bmpHeaderOnly(5600, 5600)}}
                                 << "Its <BMP> image is 5600x5600 pixels instead of 128x240.";
    // A negative height means rows from the top. The size is compared and quoted without the sign,
    // so -241 is 241, one row too many.
    QTest::newRow("main screen top-down") << Elements{{"BMP", bmpHeaderOnly(128, -241)}}
                                          << "Its <BMP> image is 128x241 pixels instead of 128x240.";
    Elements tileRow = tiles(54);
    tileRow[7].second = bmpHeaderOnly(100000, 330);
    QTest::newRow("map object") << tileRow
                                << "Its <Map_Object_07> image is 100000x330 pixels instead of 12x32.";
    // The first picture is in order, so the refusal has to name the second.
    QTest::newRow("enemy bitmap")
        << Elements{{"Enemy_Count", "2"}, {"E1Bitmap", filledBmp(24, 32, Qt::blue)},
                    {"E2Bitmap", bmpHeaderOnly(2000, 2000)}}
        << "Its <E2Bitmap> image is 2000x2000 pixels instead of 24x32.";
    const QString chartable = QString::fromLatin1(QByteArray("A\t0").toBase64());
    // The width is right and the height is a multiple of 10, but the glyphs number 412,000 and at
    // most 256 are allowed. The next font row is short of a whole glyph instead: 1020 is 127.5
    // times 8.
    QTest::newRow("font of 412,000 glyphs")
        << Elements{{"Font_Bitmap", bmpHeaderOnly(8, 4120000)}, {"Font_Chartable", chartable}}
        << "Its <Font_Bitmap> image is 8x4120000 pixels, which is not made of at most 256 whole "
           "glyphs of 8x10.";
    QTest::newRow("font of part glyphs")
        << Elements{{"Font_Bitmap", bmpHeaderOnly(1020, 10)}, {"Font_Chartable", chartable}}
        << "Its <Font_Bitmap> image is 1020x10 pixels, which is not made of at most 256 whole "
           "glyphs of 8x10.";
    // Frames may differ in size, so the limit is on their sum. One of these has 31,360,000 pixels:
    // two make 62,720,000, below the limit of 67,108,864, and the third goes past it, which is why
    // the message names frame 3 of 12.
    Elements sprite{{"Sprite_Characters", "Guy"}, {"Guy_Movements", "Walk:12"}};
    for (int k = 1; k <= 12; ++k)
        sprite.append({QStringLiteral("Guy_Walk_%1").arg(k, 2, 10, QLatin1Char('0')),
                       bmpHeaderOnly(5600, 5600)});
    QTest::newRow("sprite frames")
        << sprite << "Its sprite frames exceed 65536 frames or 67108864 pixels at <Guy_Walk_03>.";
}

// Sizes come from the headers: nothing is decoded, and the whole file is
// refused before the project or the sprite pool changes.
void TestProjectXml::oversizedImagesRefuseTheFile()
{
    QFETCH(Elements, elements);
    QFETCH(QString, cause);
    CHAModFile model;
    const QByteArray before = savedDefault(model);
    QVERIFY(!before.isEmpty());

    QVERIFY(!importText(model, project(elements)));
    // The path importText has just used, rebuilt from its counter, as the message quotes it.
    const QString file = m_dir.filePath(QStringLiteral("fixture%1.xml").arg(m_files));
    const QString message = QStringLiteral("The file: '%1' is refused! %2").arg(file, cause);
    QCOMPARE(model.lastErrorStr(), message);
    QCOMPARE(m_log.problems(), QStringList(message));
    QCOMPARE(saved(model), before);
}

void TestProjectXml::specialFilesAreRefused()
{
    // Each entry pairs a description with a path. The description is printed when a row of this
    // loop fails.
    const auto specials = makeSpecialFiles(m_dir.path(), QStringLiteral("project.xml"));
    QVERIFY(!specials.isEmpty());
    CHAModFile model;
    const QByteArray before = savedDefault(model);
    QVERIFY(!before.isEmpty());
    for (const auto& special : specials) {
        // The log is emptied for each file, so that the comparison below finds the message of this
        // one alone.
        m_log.clear();
        QVERIFY2(!model.importFromXml(special.second), qPrintable(special.first));
        QCOMPARE(m_log.problems(),
                 QStringList(QStringLiteral("Couldn't open file: '%1' for read! Couldn't open "
                                            "file: '%1'! It is not a regular file.")
                                 .arg(special.second)));
        QCOMPARE(saved(model), before);
    }
}

// The largest enemy count a project can hold and thousands of empty elements:
// each logging place passes its first 20 messages, then one line counts the rest.
void TestProjectXml::repeatedFaultsAreLoggedBounded()
{
    // The largest signed number of 32 bits. It passes as a count, but a loop that long would take
    // minutes and fill the log, so the elements in the file set the bound.
    Elements elements{{"Enemy_Count", "2147483647"}};
    for (int i = 0; i < 5000; ++i)
        elements.append({QStringLiteral("Empty"), QString()});
    CHAModFile model;
    QVERIFY(importText(model, project(elements)));
    const QStringList warnings = m_log.messages(QtWarningMsg);
    const auto startingWith = [&warnings](const QString& start) {
        return std::count_if(warnings.cbegin(), warnings.cend(),
                             [&start](const QString& line) { return line.startsWith(start); });
    };
    QCOMPARE(startingWith(QStringLiteral("Enemy type counter reached")), 20);
    QCOMPARE(startingWith(QStringLiteral("XML tag name: ")), 20);
    // Beyond the 20 kinds kept, no file names more enemies than it has elements.
    const int skipped = 5000 + 3;
    QVERIFY(warnings.contains(QStringLiteral("Left out %1 more messages like: Enemy type counter "
                                             "reached the number of maximum kind of enemies: 20! "
                                             "The enemy:  was skipped.")
                                  .arg(skipped - 20)));
    // A few lines from each place that logs.
    QVERIFY2(m_log.entries().size() < 200, qPrintable(QString::number(m_log.entries().size())));

    // The next reader call starts counting afresh.
    m_log.clear();
    // Two kinds past the 20 give two lines. If the counter of the first import had gone on, they
    // would have been swallowed by its limit.
    QVERIFY(importText(model, project({{"Enemy_Count", "22"}})));
    QCOMPARE(m_log.messages(QtWarningMsg).filter(QStringLiteral("Enemy type counter")).size(), 2);
}

// The critical messages of the last read, and only those: the lines the user
// is shown after an Open, with a count of those the log left out.
void TestProjectXml::readProblemsListWhatWasDropped()
{
    CHAModFile model;
    // One problem of a kind that occurs once, then two kinds that occur more often than the log
    // passes, so the order and the limits can both be checked.
    Elements elements{ { "Sprite_Characters", "Guy" }, { "Guy_Movements", "" } };
    for (int row = 1; row <= 6; ++row)
        elements.append({ QStringLiteral("SC01Row_%1").arg(row), QStringLiteral("x x x x x x x x") });
    QVERIFY(importText(model, project(elements)));
    // Besides the values the file leaves out, listed as well.
    const auto besidesLeftOut = [](QStringList lines) {
        // This small document leaves out most of a project. Those lines are removed here, so the
        // count below covers the problems the document was made for.
        lines.removeIf([](const QString& line) { return line.contains("was not in the file"); });
        return lines;
    };
    const QStringList problems = besidesLeftOut(model.readProblems());
    const QString notNumeric = QStringLiteral("Invalid map object ID value: x in map row: "
                                              "'SC01Row_%1'! Map object ID must be numeric.");
    // 48 values that are not numbers and 378 missing rows: 20 of each, and a
    // line for the rest.
    QCOMPARE(problems.size(), 1 + 20 + 1 + 20 + 1);
    QCOMPARE(problems.first(),
             QStringLiteral("The Guy_Movements does not contain any data in the project file!"));
    QCOMPARE(problems.at(1), notNumeric.arg(1));
    QVERIFY(problems.contains(
        QStringLiteral("Left out 28 more messages like: %1").arg(notNumeric.arg(3))));
    QCOMPARE(problems.filter(QStringLiteral("map row is not found")).size(), 21);
    // Failed lookups of tags are warnings. They stay in the log and are not shown to the user.
    QVERIFY(problems.filter(QStringLiteral("XML tag name")).isEmpty());

    // The next read starts a list of its own.
    QVERIFY(importText(model, project({ { "Prolog", "Only a story." } })));
    QCOMPARE(besidesLeftOut(model.readProblems()).size(), 21);
    QCOMPARE(model.readProblems().filter(QStringLiteral("map row is not found")).size(), 21);
}

void TestProjectXml::changedValuesAreListed_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("listed");

    // 1000000 is 3906 x 256 + 64, so 64 is left in a byte. The rows below follow the same rule: -5
    // gives 251, 300 gives 44, 256 gives 0 and 258 gives 2.
    QTest::newRow("byte above 255") << "Guy_Max_Life" << "1000000"
                                    << "Guy_Max_Life: 1000000 was read as 64";
    QTest::newRow("negative byte") << "Enemy_Wait" << "-5" << "Enemy_Wait: -5 was read as 251";
    QTest::newRow("countdown cut") << "Boss_Countdown" << "300"
                                   << "Boss_Countdown: 300 was read as 44";
    QTest::newRow("fade cycle cut") << "Sound_Fade_Cycle" << "256"
                                    << "Sound_Fade_Cycle: 256 was read as 0";
    QTest::newRow("colour cut") << "Border_Color" << "258" << "Border_Color: 258 was read as 2";
    QTest::newRow("not a number") << "Enemy_Wait" << "abc"
                                  << "Enemy_Wait: abc is no number, the default's 10 is kept";
    // In eight bits this number is 0, which the field does not allow, so the nearest value of its
    // range is taken and the message gives the range too.
    QTest::newRow("past an int") << "Enemy_Wait" << "4294967296"
                                 << "Enemy_Wait: 4294967296 was read as 1, the nearest value "
                                    "in 1 - 255";
    QTest::newRow("long text quoted short")
        << "Guy_Max_Life" << QString(40, QLatin1Char('9'))
        << QStringLiteral("Guy_Max_Life: %1... was read as 255").arg(QString(24, QLatin1Char('9')));
    // 67000 - 65536 = 1464, which is a cell of the map, so the cut value is used. 70000 leaves
    // 4464 in the next row, which is none, and the default's cell is kept.
    QTest::newRow("cell index cut") << "Start_Map_Cell_Index" << "67000"
                                    << "Start_Map_Cell_Index: 67000 was read as 1464";
    QTest::newRow("cell index off the map")
        << "Start_Map_Cell_Index" << "70000"
        << "Start_Map_Cell_Index: 70000 is outside 0 - 3071 (or 65535 for none), the default's "
           "2703 is kept";
    QTest::newRow("negative cell index")
        << "End_Map_Cell_Index" << "-5"
        << "End_Map_Cell_Index: -5 is outside 0 - 3071 (or 65535 for none), the default's 1564 "
           "is kept";
    QTest::newRow("prolog past its limit")
        << "Prolog" << QString(600, QLatin1Char('p'))
        << "Prolog: a text of 600 characters was read as its first 456";
    QTest::newRow("epilog past its limit")
        << "Epilog" << QString(3000, QLatin1Char('e'))
        << "Epilog: a text of 3000 characters was read as its first 456";
    // A tone is a pitch of at most 4095 and a volume of at most 255, and the larger numbers are
    // lowered to these. A pitch of 0 in the next row becomes 4095 too.
    QTest::newRow("sound values past their ranges")
        << "Step_sound" << "5000,300,240" << "Step_sound: 5000,300,240 was read as 4095,255,240";
    QTest::newRow("sound pitch of 0") << "Step_sound" << "0,10,240"
                                      << "Step_sound: 0,10,240 was read as 4095,010,240";
    QTest::newRow("colour that is no TVC colour") << "Border_Color" << "1"
                                                  << "Border_Color: 1 was read as 0";
    QTest::newRow("second black") << "TextColor" << "128" << "TextColor: 128 was read as 0";
    QTest::newRow("map objects past 54") << "Objects_Count" << "60"
                                         << "Objects_Count: 60 was read as 54";
    QTest::newRow("enemy kinds past 20") << "Enemy_Count" << "22" << "Enemy_Count: 22 was read as 20";
    // From here on nothing may be listed. Leading zeros, a plus sign, blanks after a comma and a
    // missing end mark are other spellings of the same value, and values exactly at a limit still
    // fit.
    QTest::newRow("sound in range") << "Step_sound" << "4095,0255,240" << QString();
    QTest::newRow("sound without its end mark") << "Step_sound" << "100, 50" << QString();
    QTest::newRow("prolog at its limit") << "Prolog" << QString(456, QLatin1Char('p')) << QString();
    QTest::newRow("epilog at its limit") << "Epilog" << QString(456, QLatin1Char('e')) << QString();
    QTest::newRow("colour in range") << "Border_Color" << "170" << QString();
    QTest::newRow("byte in range") << "Guy_Max_Life" << "64" << QString();
    QTest::newRow("leading zeros and sign") << "Enemy_Wait" << "+007" << QString();
    QTest::newRow("cell in range") << "Start_Map_Cell_Index" << "3071" << QString();
}

// A value the fields cannot hold is cut as before, and listed with what the
// reader changed; a value that fits is not.
void TestProjectXml::changedValuesAreListed()
{
    QFETCH(QString, tag);
    QFETCH(QString, text);
    QFETCH(QString, listed);

    // The default project with the value edited, opened over the default.
    const QString file = m_dir.filePath(QStringLiteral("changed.xml"));
    // The whole default project is used with one value changed, so each line that names the tag
    // comes from that change.
    QVERIFY(writeFileBytes(file, withElementText(fileBytes(kDefaultProject), tag, text)));
    CHAModFile model;
    QVERIFY(openOverDefault(model, file));
    // The colon after the tag keeps longer names that begin alike out of the result.
    const QStringList changed = model.readProblems().filter(tag + QLatin1Char(':'));
    QCOMPARE(changed, listed.isEmpty() ? QStringList() : QStringList{ listed });
    QCOMPARE(model.readChangedValues(), !listed.isEmpty());

    // The next read that changes nothing says so.
    QVERIFY(model.importFromXml(kDefaultProject));
    QVERIFY(!model.readChangedValues());
}

void TestProjectXml::handEditedValuesAreListedOrRefused_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    // Empty when the file opens.
    QTest::addColumn<QString>("refusal");
    // The lines listed, one a line.
    QTest::addColumn<QString>("listed");

    const QString noCount =
        QStringLiteral("The file: '%1' is refused! Its <%2> holds '%3', which is no count.");
    const QString emptyCount =
        QStringLiteral("The file: '%1' is refused! Its <%2> is empty, which is no count.");
    const struct
    {
        const char* tag;
        const char* text;
        // Still a number, so the file opens and the count is brought down to what a project holds.
        // The texts that are no number refuse the file instead, since the reader could not tell
        // how many elements to look for.
        const char* tooLarge;
        const char* kept;
    } counts[] = { { "Objects_Count", "54x", "60", "54" },
                   { "Properties_Count", "55 props", "70", "55" },
                   { "Enemy_Count", "two", "25", "20" } };
    // The count asks for enemies 3 to 20, which the file does not hold.
    QString enemiesLeftOut;
    // Three elements for each of the kinds 3 to 20 are missing, 54 in all. The inner test stops
    // after 20 lines, which is at the sprite of kind 9: six kinds give 18 lines, then come E9Name
    // and E9Sprite. The other 34 go into the line with the count.
    for (int k = 3, lines = 0; lines < 20; ++k) {
        for (const char* part : {"Name", "Sprite", "Bitmap"}) {
            if (lines++ < 20)
                enemiesLeftOut += QStringLiteral("\nE%1%2 was not in the file, an empty value is kept")
                                      .arg(k)
                                      .arg(QLatin1String(part));
        }
    }
    enemiesLeftOut += QStringLiteral("\nLeft out 34 more messages like: E9Sprite was not in the "
                                     "file, an empty value is kept");
    for (const auto& count : counts) {
        const QString tag = QLatin1String(count.tag);
        QTest::addRow("%s text", count.tag)
            << tag << count.text << noCount.arg("%1", tag, count.text) << QString();
        QTest::addRow("%s empty", count.tag) << tag << "" << emptyCount.arg("%1", tag) << QString();
        QTest::addRow("%s negative", count.tag)
            << tag << "-1" << noCount.arg("%1", tag, "-1") << QString();
        QTest::addRow("%s too large", count.tag)
            << tag << count.tooLarge << QString()
            << QStringLiteral("%1: %2 was read as %3").arg(tag, count.tooLarge, count.kept)
                   + (tag == QStringLiteral("Enemy_Count") ? enemiesLeftOut : QString());
    }
    // Too long for a 64-bit number, yet plainly a count, so it is treated as very large and
    // lowered to 54.
    QTest::newRow("Objects_Count past 64 bits")
        << "Objects_Count" << "99999999999999999999" << QString()
        << "Objects_Count: 99999999999999999999 was read as 54";
    // The enemy count has a bound of its own at 32 bits: past it the file is refused, below it the
    // count is cut to 20.
    QTest::newRow("Enemy_Count past 32 bits")
        << "Enemy_Count" << "4294967296"
        << "The file: '%1' claims 4294967296 enemy kinds in <Enemy_Count>, more than a project "
           "can count!"
        << QString();

    // The default's step sound is 3208,001,240.
    QTest::newRow("sound text") << "Step_sound" << "abc" << QString()
                                << "Invalid sound data in Step_sound!\n"
                                   "Step_sound: abc was read as 3208,001,240";
    // Between the start and the end mark the numbers must come in pairs of pitch and volume; here
    // a third one is left over.
    QTest::newRow("sound of odd length") << "Step_sound" << "3208,001,7,240" << QString()
                                         << "Invalid sound data in Step_sound!\n"
                                            "Step_sound: 3208,001,7,240 was read as 3208,001,240";
    // An empty sound is a valid one without tones, so nothing is listed.
    QTest::newRow("sound empty") << "Step_sound" << "" << QString() << QString();
    QTest::newRow("sound negative") << "Step_sound" << "-5,001,240" << QString()
                                    << "Step_sound: -5,001,240 was read as 4095,001,240";
    QTest::newRow("sound too large") << "Step_sound" << "5000,300,240" << QString()
                                     << "Step_sound: 5000,300,240 was read as 4095,255,240";

    QTest::newRow("byte text") << "Enemy_Reaction_Distance" << "far" << QString()
                               << "Enemy_Reaction_Distance: far is no number, the default's 12 "
                                  "is kept";
    QTest::newRow("byte empty") << "Enemy_Reaction_Distance" << "" << QString()
                                << "Enemy_Reaction_Distance: an empty value is no number, the "
                                   "default's 12 is kept";
    QTest::newRow("byte negative") << "Enemy_Reaction_Distance" << "-5" << QString()
                                   << "Enemy_Reaction_Distance: -5 was read as 251";
    QTest::newRow("byte too large") << "Enemy_Reaction_Distance" << "300" << QString()
                                    << "Enemy_Reaction_Distance: 300 was read as 44";
    const QString offTheMap = QStringLiteral("Start_Map_Cell_Index: %1 is outside 0 - 3071 (or "
                                             "65535 for none), the default's 2703 is kept");
    QTest::newRow("cell text") << "Start_Map_Cell_Index" << "x" << QString()
                               << "Start_Map_Cell_Index: x is no number, the default's 2703 is "
                                  "kept";
    QTest::newRow("cell empty") << "Start_Map_Cell_Index" << "" << QString()
                                << "Start_Map_Cell_Index: an empty value is no number, the "
                                   "default's 2703 is kept";
    QTest::newRow("cell negative") << "Start_Map_Cell_Index" << "-5" << QString()
                                   << offTheMap.arg("-5");
    QTest::newRow("cell too large") << "Start_Map_Cell_Index" << "70000" << QString()
                                    << offTheMap.arg("70000");
    // The letter counts as no flag, so of the two characters the 1 alone remains. The value is
    // listed in the form it will be saved in.
    QTest::newRow("flags text") << "Property_01" << "1a" << QString()
                                << "Property_01: 1a was read as 00000010";
    QTest::newRow("flags empty")
        << "Property_01" << "" << QString()
        << "The 'Property_01' map object property is not found in the project file!";
    QTest::newRow("flags negative") << "Property_01" << "-1" << QString()
                                    << "Property_01: -1 was read as 00000001";
    // Nine digits for eight flags: the first eight are taken.
    QTest::newRow("flags too long") << "Property_01" << "100000001" << QString()
                                    << "Property_01: 100000001 was read as 10000000";
    // Missing zeros on the left change nothing, so this short form is not listed.
    QTest::newRow("flags without leading zeros") << "Property_01" << "1" << QString() << QString();
    QTest::newRow("map row of nine cells")
        << "SC01Row_1" << "0 0 0 0 0 0 0 0 0" << QString()
        << "SC01Row_1: 0 0 0 0 0 0 0 0 0 was read as 8 cells";
    QTest::newRow("screens text") << "Screen_Count" << "64 screens"
                                  << noCount.arg("%1", "Screen_Count", "64 screens") << QString();
    // In eight bits 320 is 64, the right number, so the file opens; both the wrong count and the
    // replaced value are listed.
    QTest::newRow("screens past a byte")
        << "Screen_Count" << "320" << QString()
        << "The project file must be contains: 64 screen map instead of 320!\n"
           "Screen_Count: 320 was read as 64";
}

// A copy of the default project with one value edited by hand, opened as the
// editor opens a file: over the default project. What it did not take as
// written is listed and marks the project changed; a count that is no count
// refuses the file, which changes nothing.
void TestProjectXml::handEditedValuesAreListedOrRefused()
{
    QFETCH(QString, tag);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(QString, listed);
    const QString file = m_dir.filePath(QStringLiteral("edited.xml"));
    const QByteArray edited = withElementText(fileBytes(kDefaultProject), tag, text);
    // Makes sure that the edit took place. Without it a misspelt tag would leave the default
    // project unchanged, and rows that expect nothing to be listed would pass without testing
    // anything.
    QVERIFY(edited.contains(QStringLiteral("<%1>%2</%1>").arg(tag, text).toUtf8()));
    QVERIFY(writeFileBytes(file, edited));
    CHAModFile model;
    // Also loads the default into the model, so the edited file is opened over it.
    const QByteArray before = savedDefault(model);
    QVERIFY(!before.isEmpty());

    const bool opened = model.importFromXml(file);
    if (!refusal.isEmpty()) {
        QVERIFY(!opened);
        QCOMPARE(model.lastErrorStr(), refusal.arg(file));
        QCOMPARE(saved(model), before);
        return;
    }
    QVERIFY2(opened, qPrintable(model.lastErrorStr()));
    // The full list is compared and not just searched, so a line too many fails as well as a
    // missing one.
    QCOMPARE(model.readProblems().join(QLatin1Char('\n')), listed);
    QCOMPARE(model.readChangedValues(), !listed.isEmpty());
}

void TestProjectXml::storyTextsAreCutAtWholeCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kept");
    // One less than the limit of 456 units, so whatever is appended crosses the cut with its
    // second unit.
    const QString letters(455, QLatin1Char('a'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Two regional indicators of two units each. They make one visible flag, and a cut between
    // them would leave half of it.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xAD\xF0\x9F\x87\xBA");
    QTest::newRow("emoji across the cut") << letters + emoji << 455;
    QTest::newRow("combining mark at the cut") << letters + QStringLiteral("e\u0301") << 455;
    QTest::newRow("two combining marks at the cut")
        << letters.left(454) + QStringLiteral("o\u0308\u0301") << 454;
    // 453 and the four units of the flag make 457, one too many, so the whole flag goes.
    QTest::newRow("flag across the cut") << letters.left(453) + flag << 453;
    // A combining mark beyond the first plane, two units, right after the cut.
    QTest::newRow("wide combining mark after the cut")
        << letters + QStringLiteral("e") + QString::fromUtf8("\xF0\x9D\x85\xA5") << 455;
    // 454 and two units end exactly at 456, so the emoji stays and the letter after it is what is
    // cut.
    QTest::newRow("emoji ending at the limit") << letters.left(454) + emoji + QStringLiteral("b")
                                                << 456;
    // Qt takes characters of no script after a Thai, Indic or Khmer letter
    // one unit at a time.
    QTest::newRow("emoji after Thai")
        << letters.left(448) + QString::fromUtf8("สวัสดี ") + emoji + QStringLiteral("b") << 455;
    QTest::newRow("flag after Devanagari")
        << letters.left(450) + QString::fromUtf8("क, ") + flag + QStringLiteral("b") << 453;
    QTest::newRow("family after Khmer")
        << letters.left(446) + QString::fromUtf8("ក 1\U0001F468\u200D\U0001F469\u200D\U0001F467")
        << 449;
}

// A text cut to its limit ends at a whole character, so it can be saved;
// Open says how much it kept.
void TestProjectXml::storyTextsAreCutAtWholeCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, kept);
    const QString file = m_dir.filePath(QStringLiteral("story.xml"));
    // Both texts get the same value, so the rule is checked for each of the two elements in one
    // import.
    QVERIFY(writeFileBytes(file, withElementText(withElementText(fileBytes(kDefaultProject),
                                                                 QStringLiteral("Prolog"), text),
                                                 QStringLiteral("Epilog"), text)));
    CHAModFile model;
    model.setLogger(&m_log);
    QVERIFY(model.importFromXml(file));
    QCOMPARE(model.prolog(), text.left(kept));
    QCOMPARE(model.epilog(), text.left(kept));
    const QString listed = QStringLiteral("%1: a text of %2 characters was read as its first %3");
    QCOMPARE(model.readProblems(),
             (QStringList{ listed.arg(QStringLiteral("Prolog"), QString::number(text.size()),
                                      QString::number(kept)),
                           listed.arg(QStringLiteral("Epilog"), QString::number(text.size()),
                                      QString::number(kept)) }));
    QVERIFY(CHAModFile::isStorableText(model.prolog()));
    verifyReadBackUnchanged(model);

    // The setters keep the same.
    CHAModFile set;
    // Typed text and text from a file must be cut at the same place, or a project would change by
    // being typed again.
    set.setProlog(text);
    set.setEpilog(text);
    QCOMPARE(set.prolog(), text.left(kept));
    QCOMPARE(set.epilog(), text.left(kept));
}

void TestProjectXml::handEditedCopiesOpenSaveAndGenerateAlike_data()
{
    // A whole document for each row, because the edits differ in kind: elements removed, renamed,
    // added or damaged. Where a refusal is given, the lines of the third column are not looked at.
    QTest::addColumn<QByteArray>("document");
    // Empty when the file opens; "%1" is the file.
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("listed");

    // A no-break space is hard to tell from a blank in an editor. Qt counts it as white space when
    // trimming, XML does not, and numbers followed by it are expected to be rejected.
    const QString nbsp = QString(QChar(0xA0));
    // Left out or misspelt: the default's value is kept, and said.
    QTest::newRow("rule left out") << withoutElement("Guy_Sword_Lifetime") << QString()
                                   << QStringList{"Guy_Sword_Lifetime was not in the file, the "
                                                  "default's 18 is kept"};
    QTest::newRow("maximum left out")
        << withoutElement("Guy_Max_Life") << QString()
        << QStringList{"Guy_Max_Life was not in the file, the default's 3 is kept"};
    // A misspelt name gives two lines: the element that was expected is missing, and the one that
    // is there has no place. Names are compared with their case.
    QTest::newRow("epilog misspelt")
        << editedDefault("<Epilog>([^<]*)</Epilog>", "<EpiLog>\\1</EpiLog>") << QString()
        << QStringList{"Epilog was not in the file, the default's text is kept",
                       "EpiLog was left out: the project has no place for it"};
    QTest::newRow("prolog left out")
        << withoutElement("Prolog") << QString()
        << QStringList{"Prolog was not in the file, the default's text is kept"};
    QTest::newRow("colour left out")
        << withoutElement("Hoard_Border_Color") << QString()
        << QStringList{"Hoard_Border_Color was not in the file, the default's 168 is kept"};
    QTest::newRow("colour misspelt")
        << editedDefault("<TextColor>([^<]*)</TextColor>", "<Textcolor>\\1</Textcolor>")
        << QString()
        << QStringList{"TextColor was not in the file, the default's 0 is kept",
                       "Textcolor was left out: the project has no place for it"};
    QTest::newRow("cell left out")
        << withoutElement("Start_Map_Cell_Index") << QString()
        << QStringList{"Start_Map_Cell_Index was not in the file, the default's 2703 is kept"};
    QTest::newRow("fade cycle left out")
        << withoutElement("Sound_Fade_Cycle") << QString()
        << QStringList{"Sound_Fade_Cycle was not in the file, the default's 65 is kept"};
    QTest::newRow("sound names left out")
        << withoutElement("Sound_Names") << QString()
        << QStringList{"Sound_Names was not in the file, the default's list of sounds is kept"};
    QTest::newRow("enemy count left out")
        << withoutElement("Enemy_Count") << QString()
        << QStringList{"Enemy_Count was not in the file, the default's list of enemy kinds is kept"};

    // Beyond what the dialogs and the binary import allow.
    QTest::newRow("game area left 200")
        << withRawText("Game_Area_Left", "200") << QString()
        << QStringList{"Game_Area_Left: 200 was read as 16, the nearest value in 0 - 16"};
    QTest::newRow("life indicator left 100")
        << withRawText("Display_Life_Left", "100") << QString()
        << QStringList{"Display_Life_Left: 100 was read as 59, the nearest value in 0 - 59"};
    QTest::newRow("vane flag 2")
        << withRawText("Guy_Has_Vane", "2") << QString()
        << QStringList{"Guy_Has_Vane: 2 was read as 1, the nearest value in 0 - 1"};
    QTest::newRow("enemy wait 0")
        << withRawText("Enemy_Wait", "0") << QString()
        << QStringList{"Enemy_Wait: 0 was read as 1, the nearest value in 1 - 255"};
    QTest::newRow("start cell 5000")
        << withRawText("Start_Map_Cell_Index", "5000") << QString()
        << QStringList{"Start_Map_Cell_Index: 5000 is outside 0 - 3071 (or 65535 for none), "
                       "the default's 2703 is kept"};
    QTest::newRow("no start cell") << withRawText("Start_Map_Cell_Index", "65535") << QString()
                                   << QStringList{};

    // Changed with nothing said before.
    QTest::newRow("a rule twice")
        << withElementAfter("Guy_Max_Life", "<Guy_Max_Life>9</Guy_Max_Life>") << QString()
        << QStringList{"Guy_Max_Life is in the file more than once: the first is kept"};
    // The flags run from Property_00 to Property_54 for a count of 55, so number 55 is one past
    // the end.
    QTest::newRow("a property past the count")
        << withElementAfter("Property_54", "<Property_55>10000000</Property_55>") << QString()
        << QStringList{"Property_55 was left out: the project has no place for it"};
    QTest::newRow("an enemy name past the count")
        << withElementAfter("E2Bitmap", "<E3Name>Ghost</E3Name>") << QString()
        << QStringList{"E3Name was left out: the project has no place for it"};
    // The carriage return stands as a character reference and is part of the name. Nothing is
    // listed, so the save has to write it as a reference again.
    QTest::newRow("enemy name with a carriage return")
        << withRawText("E1Name", "Pi&#13;rate") << QString() << QStringList{};
    QTest::newRow("enemy name of blanks") << withRawText("E1Name", "   ") << QString()
                                          << QStringList{};
    QTest::newRow("character table no Base64")
        << withRawText("Font_Chartable", "not*base64!") << QString()
        << QStringList{"Font_Chartable: not*base64! is no Base64 of UTF-8 text, the default's "
                       "font is kept"};
    QTest::newRow("character table of no UTF-8")
        << withRawText("Font_Chartable", "//79") << QString()
        << QStringList{"Font_Chartable: //79 is no Base64 of UTF-8 text, the default's font is "
                       "kept"};
    QTest::newRow("broken font bitmap")
        << withRawText("Font_Bitmap", "QUJD") << QString()
        << QStringList{"Couldn't decode font bitmap image! Unsupported image format!",
                       "Font_Bitmap: QUJD is no image, the default's font is kept"};
    QTest::newRow("count with a no-break space")
        << withRawText("Enemy_Count", "2" + nbsp) << QStringLiteral(
               "The file: '%1' is refused! Its <Enemy_Count> holds '2\u00A0', which is no count.")
        << QStringList{};
    QTest::newRow("rule with a no-break space")
        << withRawText("Enemy_Wait", "10" + nbsp) << QString()
        << QStringList{"Enemy_Wait: 10\u00A0 is no number, the default's 10 is kept"};
    // 4294967297 is 2 to the power of 32 plus 1, and the low byte of it is 1. That is in the range
    // of the field, so it is cut without a word about the range.
    QTest::newRow("rule past 32 bits")
        << withRawText("Guy_Sword_Lifetime", "4294967297") << QString()
        << QStringList{"Guy_Sword_Lifetime: 4294967297 was read as 1"};
    // The placeholder keeps the list as it is, and one name that it already holds is added at the
    // end.
    QTest::newRow("a sound named twice")
        << editedDefault("<Sound_Names>([^<]*)</Sound_Names>",
                         "<Sound_Names>\\1;Step</Sound_Names>")
        << QString() << QStringList{"Sound_Names: Step is named more than once, the first is kept"};
    // The number of hoards is not taken from the file but counted on the map, where the default
    // has 46, so any other number is listed.
    QTest::newRow("hoards miscounted")
        << withRawText("Max_Hoard", "7") << QString()
        << QStringList{"Max_Hoard: 7 was counted on the map as 46"};

    // Images whose text was cut: none is taken, whatever the half it holds.
    const QString cutShort = QStringLiteral("The image data ends before its pixels do!");
    const QString screen = firstHalf(defaultText("BMP"));
    QTest::newRow("main screen cut")
        << withRawText("BMP", screen) << QString()
        << QStringList{"Couldn't decode main screen image! " + cutShort,
                       "BMP: " + quoted(screen)
                           + " is no image, the default's main screen is kept"};
    QTest::newRow("map object cut")
        << withRawText("Map_Object_05", firstHalf(defaultText("Map_Object_05"))) << QString()
        << QStringList{"Couldn't decode 'Map_Object_05' image! " + cutShort};
    // An enemy kind has a second source for its picture: the sprite frame it names. It is used
    // when the bitmap cannot be decoded, and the line says which frame was taken.
    const QString enemy = firstHalf(defaultText("E1Bitmap"));
    QTest::newRow("enemy picture cut")
        << withRawText("E1Bitmap", enemy) << QString()
        << QStringList{"Couldn't decode '<E1Bitmap>' data! " + cutShort,
                       "E1Bitmap: " + quoted(enemy)
                           + " was read as the picture of Enemy,Waiting,2"};
    const QString font = firstHalf(defaultText("Font_Bitmap"));
    QTest::newRow("font cut")
        << withRawText("Font_Bitmap", font) << QString()
        << QStringList{"Couldn't decode font bitmap image! " + cutShort,
                       "Font_Bitmap: " + quoted(font) + " is no image, the default's font is kept"};

    // Kept as the file holds them, or listed.
    QTest::newRow("text of Unicode blanks")
        << withRawText("Prolog", QStringLiteral("\u00A0\u3000\u0085")) << QString()
        << QStringList{};
    // Two edits in one: the document claims US-ASCII, and a letter outside it is put into the
    // prolog. The parser must refuse it instead of guessing another encoding.
    QTest::newRow("bytes the encoding does not have")
        << edited(editedDefault("encoding=\"UTF-8\"", "encoding=\"US-ASCII\""), "<Prolog>",
                  "<Prolog>Caf\u00e9 ")
        << QStringLiteral("Invalid XML file: '%1' format! Error: It holds bytes that are no "
                          "US-ASCII characters, Line: 1, Column: 41")
        << QStringList{};
    // The document type declares an entity that points to a file outside the document. The name of
    // the enemy is then read without the reference, and the line says which entity was left out.
    QTest::newRow("reference to an outside entity")
        << edited(withRawText("E1Name", "Pi&x;rate"), "<Hoard_Atoll_MOD>",
                  "<!DOCTYPE Hoard_Atoll_MOD [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                  "<Hoard_Atoll_MOD>")
        << QString()
        << QStringList{"The entity x names 'file:///etc/hostname', which Open never reads: its "
                       "references were left out"};
    QTest::newRow("an attribute")
        << editedDefault("<Guy_Max_Life>", "<Guy_Max_Life unit=\"lives\">") << QString()
        << QStringList{"Guy_Max_Life: the attribute unit=\"lives\" was left out: the project "
                       "has no place for it"};
    // A comment is listed under the element it stands in, not under the one that follows.
    QTest::newRow("a comment")
        << editedDefault("<Guy_Max_Life>", "<!-- three lives --><Guy_Max_Life>") << QString()
        << QStringList{"MOD_Data: a comment was left out: the project has no place for it"};
    QTest::newRow("a processing instruction")
        << editedDefault("<Hoard_Atoll_MOD>", "<?editor keep?><Hoard_Atoll_MOD>") << QString()
        << QStringList{"The document: the processing instruction editor was left out: the "
                       "project has no place for it"};
    QTest::newRow("text beside elements")
        << editedDefault("<Header>", "<Header>note") << QString()
        << QStringList{"Header: the text beside its elements was left out: the project has no "
                       "place for it"};
    QTest::newRow("transparent colour left out")
        << withoutElement("Guy_Transparent_Color") << QString()
        << QStringList{"Guy_Transparent_Color was not in the file, the default's 255,255,255,0 "
                       "is kept"};
    // An empty bitmap is allowed and falls back to the sprite frame. It is still listed, because
    // the save writes the picture that was taken and no longer an empty element.
    QTest::newRow("empty enemy picture")
        << withRawText("E1Bitmap", "") << QString()
        << QStringList{"E1Bitmap: an empty value was read as the picture of Enemy,Waiting,2"};
    QTest::newRow("enemy picture of blanks")
        << withRawText("E1Bitmap", "   ") << QString()
        << QStringList{"Couldn't decode '<E1Bitmap>' data! Unsupported image format!",
                       "E1Bitmap:     was read as the picture of Enemy,Waiting,2"};
    // Tiles have to be made of TVC colours, and (1, 2, 3) is none, so each pixel goes to the
    // nearest one.
    QTest::newRow("map object of other colours")
        << withRawText("Map_Object_05", filledBmp(12, 32, QColor(1, 2, 3))) << QString()
        << QStringList{"Map_Object_05: colours the TVC does not have were read as its nearest "
                       "colours"};
    QTest::newRow("translucent frame")
        << withRawText("Guy_Walk_Right_01", translucentFrame("Guy_Walk_Right_01")) << QString()
        << QStringList{"Guy_Walk_Right_01: pixels that are not opaque were read as the "
                       "transparent colour 255,255,255,0"};

    // Clear pixels of a transparent colour other than white come back clear.
    QTest::newRow("a clear black sprite colour")
        << withRawText("Guy_Transparent_Color", "0,0,0,0") << QString() << QStringList{};
}

// A hand-edited copy of the default project opens, or is refused naming what
// it cannot keep. Once open, each value saved otherwise than the file held it
// is listed; the saved file opens with nothing listed and saves alike again,
// and what Generate writes from it the editor reads back.
void TestProjectXml::handEditedCopiesOpenSaveAndGenerateAlike()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, refusal);
    QFETCH(QStringList, listed);
    // An empty document means that an edit found nothing to change in the default project, so the
    // row itself needs attention.
    QVERIFY(!document.isEmpty());
    const QString file = m_dir.filePath(QStringLiteral("edited.xml"));
    QVERIFY(writeFileBytes(file, document));

    CHAModFile model;
    const bool opened = openOverDefault(model, file);
    if (!refusal.isEmpty()) {
        QVERIFY(!opened);
        QCOMPARE(model.lastErrorStr(), refusal.arg(file));
        return;
    }
    QVERIFY2(opened, qPrintable(model.lastErrorStr()));
    const QStringList problems = model.readProblems();
    for (const QString& line : listed)
        QVERIFY2(problems.contains(line), qPrintable(problems.join(QLatin1Char('\n'))));
    // Lines beyond the expected ones are allowed, but a row that expects none must list none.
    QCOMPARE(problems.isEmpty(), listed.isEmpty());
    QCOMPARE(model.readChangedValues(), !listed.isEmpty());

    const QString savedFile = m_dir.filePath(QStringLiteral("saved.xml"));
    QVERIFY2(model.exportToXml(savedFile), qPrintable(model.lastErrorStr()));
    // Kept in memory, because the helper of the same name writes to the same file.
    const QByteArray saved = fileBytes(savedFile);
    // The same file opened again saves the same bytes: nothing comes from memory.
    CHAModFile second;
    QVERIFY(openOverDefault(second, file));
    // The local array hides the method, so the method is called through this.
    QCOMPARE(this->saved(second), withoutTimeStamp(saved));
    const FileValues held = fileValues(document);
    const FileValues written = fileValues(saved);
    // Each value of the edited document must either come back in the saved one or be named in the
    // list. An element that occurs more than once counts as not kept, since the save writes it
    // once.
    for (auto it = held.first.cbegin(); it != held.first.cend(); ++it) {
        const QString& tag = it.key();
        // The time of saving differs between any two saves.
        if (tag == QStringLiteral("TS"))
            continue;
        const bool kept = held.count.value(tag) == 1 && written.first.contains(tag)
            && sameValue(it.value(), written.first.value(tag));
        // Word boundaries keep E1Name from matching inside a longer name, as letters, digits and
        // underscores all count as parts of a word.
        const bool named = !problems.filter(QRegularExpression(
                                                QStringLiteral("\\b%1\\b").arg(tag)))
                                .isEmpty();
        QVERIFY2(kept || named, qPrintable(QStringLiteral("%1 changed unlisted").arg(tag)));
    }
    // The other direction: an element the save adds must be named too, so a value taken from the
    // default does not slip in unseen.
    for (auto it = written.first.cbegin(); it != written.first.cend(); ++it)
        QVERIFY2(held.first.contains(it.key()) || problems.join(' ').contains(it.key()),
                 qPrintable(QStringLiteral("%1 added unlisted").arg(it.key())));

    CHAModFile reopened;
    // The file now holds what the second model wrote, since saved() uses the same path. The
    // comparison above has shown it equal to the first save apart from the time.
    QVERIFY(openOverDefault(reopened, savedFile));
    QCOMPARE(reopened.readProblems(), QStringList());
    QVERIFY(!reopened.readChangedValues());
    const QByteArray again = this->saved(reopened);
    QCOMPARE(this->saved(reopened), again);
    QCOMPARE(again, withoutTimeStamp(saved));

    const QString modData = m_dir.filePath(QStringLiteral("MODS.mdbin"));
    const QString sounds = m_dir.filePath(QStringLiteral("SOUNDS.sobin"));
    // Both files are written before either is read back, from the same state of the model. After
    // that the XML saved from the model must not have changed, so the binary form holds each value
    // in the range it allows.
    QVERIFY2(reopened.modDataToMDBin(modData) && reopened.soundsDataToSOBin(sounds),
             qPrintable(reopened.lastErrorStr()));
    QVERIFY2(reopened.modDataFromMDBin(modData), qPrintable(reopened.lastErrorStr()));
    QVERIFY2(reopened.soundsDataFromSOBin(sounds), qPrintable(reopened.lastErrorStr()));
    QCOMPARE(this->saved(reopened), again);

    // The sprites too: taken back, Generate writes them alike.
    const QTemporaryDir firstSprites;
    const QTemporaryDir secondSprites;
    QVERIFY2(reopened.spritesToSPBins(firstSprites.path()), qPrintable(reopened.lastErrorStr()));
    QVERIFY2(reopened.spritesFromSPBins(firstSprites.path()), qPrintable(reopened.lastErrorStr()));
    QVERIFY2(reopened.spritesToSPBins(secondSprites.path()), qPrintable(reopened.lastErrorStr()));
    // Sorted by name, so that the two lists can be compared directly. The names are compared
    // first; the loop then looks for each file of the first folder in the second.
    const QStringList names = QDir(firstSprites.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(QDir(secondSprites.path()).entryList(QDir::Files, QDir::Name), names);
    for (const QString& name : names)
        QVERIFY2(fileBytes(secondSprites.filePath(name)) == fileBytes(firstSprites.filePath(name)),
                 qPrintable(name));
    QCOMPARE(this->saved(reopened), again);
}


void TestProjectXml::everyNumberIsKeptOrListed_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    QStringList tags;
    // The tags come from the model's own tables of fields, so a field added there gets its rows
    // without a change here. Numbers that are not in those tables are added by hand below.
    for (int field = 0; field < CHAModFile::colorFieldCount; ++field)
        tags.append(QLatin1String(
            CHAModFile::colorFieldInfo(CHAModFile::ColorField(field)).element));
    for (int field = 0; field < CHAModFile::byteFieldCount; ++field)
        tags.append(QLatin1String(CHAModFile::byteFieldInfo(CHAModFile::ByteField(field)).element));
    tags += QStringList{"Start_Map_Cell_Index", "End_Map_Cell_Index", "Sound_Fade_Cycle",
                        "Objects_Count", "Properties_Count", "Enemy_Count", "Screen_Count",
                        "Max_Hoard"};
    // A null text leaves the element out.
    const QString spellings[] = {QString(), "", "abc", "-1", "99999999999999999999",
                                 QStringLiteral("7\u00A0"), "300"};
    for (const QString& tag : std::as_const(tags)) {
        for (const QString& text : spellings)
            QTest::addRow("%s %s", qPrintable(tag), text.isNull() ? "left out"
                                                                  : qPrintable(text.toHtmlEscaped()))
                << tag << text;
    }
}

// Each number element of a project, spelt in each way a hand or a script
// may spell it, over a copy of the default project without its larger pictures:
// the file is refused naming it, or its value is saved as the file held it,
// or it is listed; and the mod data written from it is taken back.
void TestProjectXml::everyNumberIsKeptOrListed()
{
    QFETCH(QString, tag);
    QFETCH(QString, text);
    // An empty map needs no tiles.
    static const QByteArray base = [] {
        QString document = QString::fromUtf8(fileBytes(kDefaultProject));
        for (const char* pattern : {"<Font>.*</Font>", "<Main_Screen>.*</Main_Screen>",
                                    "<Sprites>.*</Sprites>", "<Map_Object_\\d\\d>[^<]*</Map_Object_\\d\\d>"})
            document.remove(QRegularExpression(QLatin1String(pattern),
                                               QRegularExpression::DotMatchesEverythingOption
                                                   | QRegularExpression::InvertedGreedinessOption));
        // Without tiles the ids in the rows would name objects that do not exist. Zeros are valid
        // on any map and list nothing.
        document.replace(QRegularExpression(QStringLiteral("(<SC\\d\\dRow_\\d>)[^<]*")),
                         QStringLiteral("\\1 0 0 0 0 0 0 0 0"));
        // The two counts must agree with the cut document: no tiles, and no hoards on an empty
        // map.
        document.replace(QRegularExpression(QStringLiteral("<(Objects_Count|Max_Hoard)>[^<]*")),
                         QStringLiteral("<\\1>0"));
        return document.toUtf8();
    }();
    const QString element = QStringLiteral("<%1>[^<]*</%1>").arg(tag);
    QString document = QString::fromUtf8(base);
    // Checked before the replacement, so that a tag the default project does not hold fails here
    // and not as a value that was changed unseen.
    QVERIFY(document.contains(QRegularExpression(element)));
    document.replace(QRegularExpression(element),
                     text.isNull() ? QString() : QStringLiteral("<%1>%2</%1>").arg(tag, text));
    const QString file = m_dir.filePath(QStringLiteral("spelt.xml"));
    QVERIFY(writeFileBytes(file, document.toUtf8()));

    // Over a new model, whose values stand for the default project's.
    CHAModFile model;
    model.setLogger(&m_log);
    const QRegularExpression naming(QStringLiteral("\\b%1\\b").arg(tag));
    if (!model.importFromXml(file)) {
        // A refusal has to name the element, or the user could not find what to correct.
        QVERIFY2(model.lastErrorStr().contains(naming), qPrintable(model.lastErrorStr()));
        return;
    }
    const QString saved = m_dir.filePath(QStringLiteral("spelt_saved.xml"));
    QVERIFY(model.exportToXml(saved));
    const QRegularExpressionMatch savedElement =
        QRegularExpression(QStringLiteral("<%1>([^<]*)</%1>").arg(tag))
            .match(QString::fromUtf8(fileBytes(saved)));
    const QString written = savedElement.captured(1);
    // An element left out has no value to keep, so its row passes when the element is listed.
    const bool kept = !text.isNull() && sameValue(text, written);
    QVERIFY2(kept || !model.readProblems().filter(naming).isEmpty(),
             qPrintable(QStringLiteral("%1 saved as %2 unlisted").arg(text, written)));

    const QString modData = m_dir.filePath(QStringLiteral("spelt.mdbin"));
    // Whatever was taken from the odd spelling must also fit the binary format: the file is
    // written from the model and read back into it.
    QVERIFY2(model.modDataToMDBin(modData), qPrintable(model.lastErrorStr()));
    QVERIFY2(model.modDataFromMDBin(modData), qPrintable(model.lastErrorStr()));
}

void TestProjectXml::storyCutAfterAnyScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("twin");
    const struct
    {
        const char* name;
        const char* letters;
    } scripts[] = { { "Latin", "Hello" },        { "Thai", "สวัสดี" },
                    { "Devanagari", "नमस्ते" },  { "Tamil", "வணக்கம்" },
                    { "Khmer", "សួស្តី" },        { "Bengali", "নমস্কার" } };
    const struct
    {
        const char* name;
        const char* text;
    } between[] = { { "space", " " }, { "digits", "2024" }, { "punctuation", ", (" } };
    const struct
    {
        const char* name;
        const char* text;
    } sequences[] = { { "emoji", "\U0001F600" },
                      { "flag", "\U0001F1ED\U0001F1FA" },
                      { "two flags", "\U0001F1ED\U0001F1FA\U0001F1E9\U0001F1EA" },
                      { "tag flag", "\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063"
                                    "\U000E0074\U000E007F" },
                      { "family", "\U0001F468\u200D\U0001F469\u200D\U0001F467" },
                      { "keycap", "1\uFE0F\u20E3" },
                      { "skin tone", "\U0001F44D\U0001F3FD" },
                      { "combining mark", "e\u0301" } };
    // Taken from the model, so the rows move with the limit.
    const int limit = CHAModFile::maxStoryLength;
    // Runs on across all the rows, so the three kinds of text between take turns. The sequences
    // have 45 units together, which makes 45 rows a script and 270 in all, where each kind with
    // each sequence would make three times as many.
    int row = 0;
    for (const auto& script : scripts) {
        const QString letters = QString::fromUtf8(script.letters);
        for (const auto& sequence : sequences) {
            const QString units = QString::fromUtf8(sequence.text);
            // From the sequence's first unit before the limit to its last.
            for (int before = 1; before <= units.size(); ++before) {
                const auto& gap = between[row++ % std::size(between)];
                const QString head = letters + QString::fromUtf8(gap.text);
                // The same text with Latin letters, where Qt's rules hold.
                const QString twinHead = QString(letters.size(), QLatin1Char('x')) + gap.text;
                // Fills the beginning so that the limit falls where it is wanted: the lengths of
                // this part, the head and the units before the limit add up to 456.
                const QString start(limit - before - head.size(), QLatin1Char('a'));
                QTest::addRow("%s, %s, %s, %d before the limit", script.name, gap.name,
                              sequence.name, before)
                    << start + head + units + QStringLiteral("b")
                    << start + twinHead + units + QStringLiteral("b");
            }
        }
    }
}

// Whatever script comes before the cut, the cut falls where Qt's boundary
// finder puts it in the same text of Latin letters, read whole; and the text
// saves.
void TestProjectXml::storyCutAfterAnyScript()
{
    QFETCH(QString, text);
    QFETCH(QString, twin);
    // Works on the whole twin and not on a part cut at the limit, because whether a boundary lies
    // there depends on what follows.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, twin);
    characters.setPosition(CHAModFile::maxStoryLength);
    // When the limit is inside a character, the boundary before it is the place to cut. The same
    // number is then applied to the text in the other script, which is as long as its twin.
    const qsizetype kept = characters.isAtBoundary() ? characters.position()
                                                     : characters.toPreviousBoundary();
    CHAModFile model;
    model.setProlog(text);
    QCOMPARE(model.prolog(), text.left(kept));
    // Half a surrogate pair would make the save fail, so a save that succeeds confirms that the
    // cut left none.
    QVERIFY2(model.exportToXml(m_dir.filePath(QStringLiteral("saved.xml"))),
             qPrintable(model.lastErrorStr()));
}

// Each character's movement list as the project file writes it.
QMap<QString, QString> movementLists()
{
    // Read from the sprite pool, not from a file, so it shows what an import really left there.
    // The map is sorted by name, so a comparison does not depend on the order of the characters in
    // the pool.
    QMap<QString, QString> lists;
    Zr::ZrSpritesPool* pool = Zr::ZrSpritesPool::globalInstance();
    for (const QString& name : pool->characterNames()) {
        Zr::ZrSprite* character = pool->character(name);
        QStringList entries;
        for (const QString& movement : character->movementNames())
            entries.append(QStringLiteral("%1:%2").arg(
                movement, QString::number(character->movement(movement).size())));
        lists.insert(name, entries.join(QLatin1Char(';')));
    }
    return lists;
}

void TestProjectXml::handEditedMovementListsAreListed_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("text");
    // Elements put in after the edited one.
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QStringList>("listed");
    // The default's Guy walks four ways, three frames each.
    const QString guy = QStringLiteral("Walk_Right:3;Walk_Down:3;Walk_Left:3;Walk_Up:3");
    const QString missing =
        QStringLiteral("Sprite XML tag: '%1' does not exist or empty in the project file!");
    // The file holds three frames of Walk_Up, so the fourth is reported missing and the count is
    // corrected. Of the 2997 frames claimed past that point just the first is named, or one wrong
    // number would fill the list. Walk_Up2 has no frame at all and is dropped.
    QTest::newRow("frames claimed beyond the file")
        << "Guy_Movements" << "Walk_Right:3;Walk_Down:3;Walk_Left:3;Walk_Up:3000;Walk_Up2:3000"
        << QString() << "Guy" << guy
        << QStringList{ missing.arg("Guy_Walk_Up_04"),
                        "Guy_Movements: Walk_Up:3000 was read as Walk_Up:3",
                        missing.arg("Guy_Walk_Up2_01"),
                        "Guy_Movements: Walk_Up2:3000 was read as nothing" };
    // The first entry of a name is used and later ones are ignored, whether they repeat its count
    // or, as in the next row, give another.
    QTest::newRow("movement listed twice")
        << "Guy_Movements" << "Walk_Right:3;Walk_Right:3;Walk_Down:3;Walk_Left:3;Walk_Up:3"
        << QString() << "Guy" << guy
        << QStringList{ "Guy_Movements: Walk_Right:3 again was read as nothing" };
    QTest::newRow("movement listed again with other frames")
        << "Guy_Movements" << "Walk_Right:3;Walk_Down:3;Walk_Left:3;Walk_Up:3;Walk_Right:1"
        << QString() << "Guy" << guy
        << QStringList{ "Guy_Movements: Walk_Right:1 again was read as nothing" };
    // With the count 0 the movement disappears. Its three frames are still in the file and no
    // longer belong to anything, so each is listed as left out.
    QTest::newRow("movement of no frames")
        << "Guy_Movements" << "Walk_Right:3;Walk_Down:0;Walk_Left:3;Walk_Up:3"
        << QString() << "Guy" << "Walk_Right:3;Walk_Left:3;Walk_Up:3"
        << QStringList{ "Guy_Movements: Walk_Down:0 was read as nothing",
                        "Guy_Walk_Down_01 was left out: the project has no place for it",
                        "Guy_Walk_Down_02 was left out: the project has no place for it",
                        "Guy_Walk_Down_03 was left out: the project has no place for it" };
    QTest::newRow("movement of -1 frames")
        << "Guy_Movements" << "Walk_Right:3;Walk_Down:-1;Walk_Left:3;Walk_Up:3"
        << QString() << "Guy" << "Walk_Right:3;Walk_Left:3;Walk_Up:3"
        << QStringList{ "Guy_Movements: Walk_Down:-1 was read as nothing",
                        "Guy_Walk_Down_01 was left out: the project has no place for it",
                        "Guy_Walk_Down_02 was left out: the project has no place for it",
                        "Guy_Walk_Down_03 was left out: the project has no place for it" };
    QTest::newRow("character listed twice")
        << "Sprite_Characters" << "Guy;GuyW;Enemy;Boss;Sword;Guy" << QString() << "Guy" << guy
        << QStringList{ "Sprite_Characters: Guy again was read as nothing" };
    // No movement is left, so the character goes as well, and an empty expectation stands for
    // that. All four frames of the file lose their place, among them those of movements the edited
    // list does not mention.
    QTest::newRow("no movement kept")
        << "Sword_Movements" << "Right:0;Down:-1" << QString() << "Sword" << QString()
        << QStringList{ "Sword_Movements: Right:0 was read as nothing",
                        "Sword_Movements: Down:-1 was read as nothing",
                        "The sprite character: 'Sword' holds no frame in the project file! It "
                        "was skipped.",
                        "Sword_Right_01 was left out: the project has no place for it",
                        "Sword_Down_01 was left out: the project has no place for it",
                        "Sword_Left_01 was left out: the project has no place for it",
                        "Sword_Up_01 was left out: the project has no place for it" };
    const QString frame = defaultText("Guy_Walk_Up_02");
    // The damaged frame is the second of three. The third moves up, and the count becomes 2.
    QTest::newRow("frame cut")
        << "Guy_Walk_Up_02" << firstHalf(frame) << QString() << "Guy"
        << "Walk_Right:3;Walk_Down:3;Walk_Left:3;Walk_Up:2"
        << QStringList{ "Couldn't decode sprite frame: 'Guy_Walk_Up_02'! The image data ends "
                        "before its pixels do!",
                        "Guy_Movements: Walk_Up:3 was read as Walk_Up:2" };
    // Its frames would be named as the map objects are.
    QTest::newRow("character Map with a movement Object")
        << "Sprite_Characters" << "Guy;GuyW;Enemy;Boss;Sword;Map"
        << "<Map_Movements>Object:2</Map_Movements>" << "Map" << QString()
        << QStringList{ "Map_Transparent_Color was not in the file, the default's "
                        "255,255,255,0 is kept",
                        "Sprite XML tag: 'Map_Object_01' is the element of another part of the "
                        "project file! The frame was skipped.",
                        "Sprite XML tag: 'Map_Object_02' is the element of another part of the "
                        "project file! The frame was skipped.",
                        "Map_Movements: Object:2 was read as nothing",
                        "The sprite character: 'Map' holds no frame in the project file! It was "
                        "skipped." };
}

// A copy of the default project with one character's list edited by hand:
// what that list claims and the file does not hold is listed, and costs no
// other character a frame. Read back, the saved file lists nothing.
void TestProjectXml::handEditedMovementListsAreListed()
{
    QFETCH(QString, tag);
    QFETCH(QString, text);
    QFETCH(QString, added);
    QFETCH(QString, character);
    QFETCH(QString, kept);
    QFETCH(QStringList, listed);
    CHAModFile model;
    // Reads the default into the model and fills the sprite pool, from which the expected lists
    // are taken next.
    QVERIFY(!savedDefault(model).isEmpty());
    QMap<QString, QString> expected = movementLists();
    // Just the edited character may differ from the default. An empty expectation means that it is
    // gone from the pool, not that it has an empty list.
    if (kept.isEmpty())
        expected.remove(character);
    else
        expected.insert(character, kept);

    const QString file = m_dir.filePath(QStringLiteral("edited.xml"));
    QByteArray edited = withElementText(fileBytes(kDefaultProject), tag, text);
    const QByteArray element = QStringLiteral("<%1>%2</%1>").arg(tag, text).toUtf8();
    // The added elements are put in by searching for the edited one, so it must be in the document
    // exactly as it is spelt here.
    QVERIFY(edited.contains(element));
    edited.replace(element, element + added.toUtf8());
    QVERIFY(writeFileBytes(file, edited));
    QVERIFY2(model.importFromXml(file), qPrintable(model.lastErrorStr()));
    QCOMPARE(movementLists(), expected);
    // Order counts as well: problems of a list come in the order of its entries, followed by the
    // elements that found no place.
    QCOMPARE(model.readProblems(), listed);
    QVERIFY(model.readChangedValues());

    // This opens the saved file in another model, but the sprite pool is common to both. The lists
    // compared after it are therefore those read back from the saved file.
    verifyReadBackUnchanged(model);
    QCOMPARE(movementLists(), expected);
    // What Generate writes of the sprites comes back whole.
    const QTemporaryDir folder;
    // Writing empties nothing, so the read that follows has to replace the characters in the pool
    // by equal ones for the last comparison to hold.
    QVERIFY2(model.spritesToSPBins(folder.path()), qPrintable(model.lastErrorStr()));
    QVERIFY2(model.spritesFromSPBins(folder.path()), qPrintable(model.lastErrorStr()));
    QCOMPARE(movementLists(), expected);
}

#include "tst_projectxml.moc"

} // namespace

// Stands outside the unnamed namespace because it defines main, which must be visible to the
// linker. The class is still found, as both are in the same source file.
QTEST_MAIN(TestProjectXml)
