#include "filebytes.h"
#include "projectfile.h"
#include "testutil_mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using Zr::ZrTVC16Colors;

namespace {

const QString defaultProject = QStringLiteral(":/zrHAEditor/res/hoard_atoll.xml");
const QColor lightRed(255, 0, 0);
const QColor darkBlue(0, 0, 146);
const QColor lightYellow(255, 255, 0);

// An empty cell that holds no marker: its stripes show the two colours.
const CMapCell* plainEmptyCell(CHAModFile& model)
{
    for (const CMapCell* cell : *model.mapCells()) {
        if (cell->objectId() == CHAModFile::emptyObjectId
            && cell->index() != model.startMapCellIndex()
            && cell->index() != model.endMapCellIndex())
            return cell;
    }
    return nullptr;
}

} // namespace

// The window always shows the project the model now holds: after the colours
// dialog, after Open, New and the imports, and never a half-read file.
class TestMainWindowProject : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void colorsDialogRedrawsMap();
    void openDrawsTheOpenedColors();
    void openRefusesWhatIsNotAProject_data();
    void openRefusesWhatIsNotAProject();
    void refusedModDataImportChangesNothing();
    void modDataImportShowsNewFlags();

private:
    QString _path(const QString& name) const { return m_dir.filePath(name); }
    // The stripes of an empty cell as the map picture shows them.
    static QPair<QColor, QColor> _emptyCellColors(MainWindowProbe& probe);

    QTemporaryDir m_dir;
};

void TestMainWindowProject::init()
{
    QVERIFY(m_dir.isValid());
}

QPair<QColor, QColor> TestMainWindowProject::_emptyCellColors(MainWindowProbe& probe)
{
    const CMapCell* cell = plainEmptyCell(*probe.model());
    if (!cell)
        return {};
    const QImage& map = probe.mapImage();
    // Even columns show the right colour, odd ones the left.
    return {map.pixelColor(cell->position() + QPoint(1, 5)),
            map.pixelColor(cell->position() + QPoint(0, 5))};
}

void TestMainWindowProject::colorsDialogRedrawsMap()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    QCOMPARE(_emptyCellColors(probe), qMakePair(lightYellow, lightYellow));

    probe.ui().actionEditColors->trigger();
    zrHAColorEffects& dialog = probe.colorsDialog();
    QVERIFY(dialog.isVisible());
    const auto click = [&dialog](const char* name) {
        QPushButton* button = dialog.findChild<QPushButton*>(QLatin1String(name));
        QVERIFY(button);
        button->click();
    };
    dialog.findChild<QComboBox*>(QStringLiteral("comboBoxDoubleColors"))->setCurrentIndex(0);
    click("pushButtonLightRed");
    click("pushButtonDoubleLeft");
    click("pushButtonDarkBlue");
    click("pushButtonDoubleRight");
    dialog.accept();

    QCOMPARE(_emptyCellColors(probe), qMakePair(lightRed, darkBlue));
    const QImage emptyButton =
        probe.paletteButton(CHAModFile::emptyObjectId)->icon().pixmap(QSize(24, 32)).toImage();
    QCOMPARE(emptyButton.pixelColor(1, 10), lightRed);
    QCOMPARE(emptyButton.pixelColor(0, 10), darkBlue);
}

void TestMainWindowProject::openDrawsTheOpenedColors()
{
    CHAModFile source;
    QVERIFY(source.importFromXml(defaultProject));
    source.setEmptyCellLeftColor(Zr::TVC16ColorLightRed);
    source.setEmptyCellRightColor(Zr::TVC16ColorDarkBlue);
    const QString project = _path(QStringLiteral("red.xml"));
    QVERIFY(source.exportToXml(project));

    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    ModalAnswerer answerer;
    answerer.chooseNext(project);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(_emptyCellColors(probe), qMakePair(lightRed, darkBlue));

    // New keeps the colours and shows the emptied map in them.
    answerer.pressNext(QMessageBox::Yes);
    probe.ui().actionNew->trigger();
    QCOMPARE(_emptyCellColors(probe), qMakePair(lightRed, darkBlue));
}

void TestMainWindowProject::openRefusesWhatIsNotAProject_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("cause");
    QTest::newRow("root only") << QByteArray("<Hoard_Atoll_MOD></Hoard_Atoll_MOD>")
                               << QStringLiteral("It holds no map");
    QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"/>")
                         << QStringLiteral("Its root element is <svg>");
    QTest::newRow("cut short") << QByteArray("<Hoard_Atoll_MOD>\n<Version>")
                               << QStringLiteral("format! Error: ");
}

void TestMainWindowProject::openRefusesWhatIsNotAProject()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, cause);
    const QString file = _path(QStringLiteral("other.xml"));
    QVERIFY(writeFileBytes(file, content));
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    CHAModFile* model = probe.model();
    const QString title = window->windowTitle();
    const QVector<int> cells = probe.cellIds();
    QVERIFY(model->exportToXml(_path(QStringLiteral("before.xml"))));

    ModalAnswerer answerer;
    answerer.chooseNext(file);
    probe.ui().actionOpen->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't load project from file: '%1'!").arg(file));
    QVERIFY2(answerer.boxes[0].informativeText.contains(cause),
             qPrintable(answerer.boxes[0].informativeText));

    QCOMPARE(probe.model(), model);
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(probe.cellIds(), cells);
    QVERIFY(model->exportToXml(_path(QStringLiteral("after.xml"))));
    QCOMPARE(withoutTimeStamp(fileBytes(_path(QStringLiteral("after.xml")))),
             withoutTimeStamp(fileBytes(_path(QStringLiteral("before.xml")))));
}

void TestMainWindowProject::refusedModDataImportChangesNothing()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    const QString mdbin = _path(QStringLiteral("mods.mdbin"));
    QVERIFY(probe.model()->modDataToMDBin(mdbin));
    QByteArray bytes = fileBytes(mdbin);
    bytes[16] = char(149); // the game area's left edge, 0 to 16 in the editor
    QVERIFY(writeFileBytes(mdbin, bytes));
    QVERIFY(probe.model()->exportToXml(_path(QStringLiteral("before.xml"))));

    ModalAnswerer answerer;
    answerer.chooseNext(mdbin);
    probe.ui().actionImport->trigger();
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes[0].text,
             QStringLiteral("Couldn't import mod data from binary file: '%1'!").arg(mdbin));
    QCOMPARE(answerer.boxes[0].informativeText,
             QStringLiteral("Couldn't load mod from binary file: '%1'!\nGame_Area_Left is 149, "
                            "outside 0 - 16")
                 .arg(mdbin));
    QVERIFY(probe.model()->exportToXml(_path(QStringLiteral("after.xml"))));
    QCOMPARE(withoutTimeStamp(fileBytes(_path(QStringLiteral("after.xml")))),
             withoutTimeStamp(fileBytes(_path(QStringLiteral("before.xml")))));
}

void TestMainWindowProject::modDataImportShowsNewFlags()
{
    auto window = startedWindow();
    QVERIFY(window);
    MainWindowProbe probe(*window);
    auto& ui = probe.ui();
    CMapObj* selected = probe.selected();
    QVERIFY(selected);
    CMapObjProperties flags;
    flags.fromByte(0x21); // wall and key
    selected->setProperties(flags);
    const QString mdbin = _path(QStringLiteral("mods.mdbin"));
    QVERIFY(probe.model()->modDataToMDBin(mdbin));
    flags.fromByte(0xDE); // every other flag
    selected->setProperties(flags);
    probe.selectMapObject(selected->id());
    QVERIFY(!ui.checkBoxMOWall->isChecked());

    ModalAnswerer answerer;
    answerer.chooseNext(mdbin);
    ui.actionImport->trigger();
    QCOMPARE(answerer.boxes.size(), 0);
    QCOMPARE(probe.selected()->properties().toByte(), quint8(0x21));
    const QList<QCheckBox*> boxes = {ui.checkBoxMOWall, ui.checkBoxMOPoison, ui.checkBoxMOHoard,
                                     ui.checkBoxMOWeapon, ui.checkBoxMOVane, ui.checkBoxMOKey,
                                     ui.checkBoxMOChest, ui.checkBoxMOMedicine};
    for (int bit = 0; bit < boxes.size(); ++bit)
        QCOMPARE(boxes.at(bit)->isChecked(), bit == 0 || bit == 5);
}

QTEST_MAIN(TestMainWindowProject)
#include "tst_mainwindow_project.moc"
