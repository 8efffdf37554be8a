/*
 * Reads kvx.ini into the settings globals and writes single keys back to it. ReadSettings sets the
 * first defaults, applies the lines in file order through the key table, and then has
 * deriveSettings fill what is still empty and set the data file's paths. Because lines are applied
 * in order, the last line for a variable wins. WriteSetting changes only the file; applySetting
 * changes only the variable, so a setting that must take effect now and at the next start needs
 * both.
 */
#include "core/settings/Settings.h"

#include "core/globals.h"
#include "core/procedures/ErrorPrompt.h"
#include "core/settings/DataFileLocation.h"
#include "platform/errors/AppError.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/ui/Ui.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <functional>

namespace core {

namespace {

// Empty until setSettingsFolder is called; settingsFolder then falls back to the program's folder.
QString g_settingsFolder;

// --- Conversions of a settings value ---

// The number a value spells, spaces around allowed: no number is error 13, one too large error 6.
double numberOf(const QString& value) {
    return text::cDbl(QVariant(value));
}

qint16 wholeNumber16(const QString& value) {
    return text::cInt(numberOf(value));
}
qint32 wholeNumber32(const QString& value) {
    return text::cLng(numberOf(value));
}

float singleNumber(const QString& value) {
    const double d = numberOf(value);
    // Converting a double beyond float's range is undefined in C++, so the size is checked before
    // the cast.
    if (std::abs(d) > 3.402823466e38)
        throw err::AppError(err::Overflow);
    return static_cast<float>(d);
}

// Accepts True and False in either case, or a number, where everything but 0 is true: "-1" and "1"
// are both true. Other text fails in numberOf.
bool truthValue(const QString& value) {
    const QString t = text::trim(value);
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    return numberOf(t) != 0;
}

using Setter = std::function<void(const QString&)>;

// The keys in the order the reader compares them, with what each line sets.
const QHash<QString, Setter>& keyTable() {
    // Built once, on the first call. Keys must be entered here in upper case, because applySetting
    // converts the key it looks up to upper case.
    static const QHash<QString, Setter> t = [] {
        QHash<QString, Setter> k;
        k.insert("VERSION", [](const QString& v) {
            g_SettingsVersion = wholeNumber16(v);
            // A version above 2 replaces the default of 10 counts per set with 0, which stands for
            // all counts. A COUNTSPERSET line further down still overrides this; one further up is
            // lost.
            if (g_SettingsVersion > 2)
                g_CountsPerSet = 0;
        });
        // Stored as typed; deriveSettings adds the separator once the lines have been read.
        k.insert("PATH", [](const QString& v) { g_DataFolder = v; });
        k.insert("GRATICULE", [](const QString& v) { g_GraticuleArea = v; });
        // The file holds the name without its extension: "Lab" becomes "Lab.zdb".
        k.insert("DATABASE", [](const QString& v) { g_DataFileName = v + QStringLiteral(".zdb"); });
        k.insert("SYEAR", [](const QString& v) { g_StartYear = v; });
        k.insert("EYEAR", [](const QString& v) { g_EndYear = v; });
        k.insert("SWEEK", [](const QString& v) { g_StartWeek = v; });
        k.insert("EWEEK", [](const QString& v) { g_EndWeek = v; });
        // The suffix runs on from 9 to A, B and C, so "GA" sets g_Headings[9] and "GC"
        // g_Headings[11]. The setters below capture i by value because they run long after the
        // loop has ended.
        const char* headings[12] = {"G1", "G2", "G3", "G4", "G5", "G6", "G7", "G8", "G9", "GA", "GB", "GC"};
        for (int i = 0; i < 12; ++i)
            k.insert(QLatin1String(headings[i]), [i](const QString& v) { g_Headings[i] = v; });
        k.insert("TC", [](const QString& v) { g_ShowDateHeading = truthValue(v); });
        k.insert("FILL", [](const QString& v) { g_UseFill = truthValue(v); });
        k.insert("HS", [](const QString& v) { g_HighSuitLimit = text::val(v); });
        k.insert("MS", [](const QString& v) { g_MediumSuitLimit = text::val(v); });
        k.insert("LS", [](const QString& v) { g_LowSuitLimit = text::val(v); });
        k.insert("LABEL", [](const QString& v) { g_CountLabel = v; });
        k.insert("ARCHIVE", [](const QString& v) { g_ArchivePath = v; });
        // EXCLUDE and ECVALUE share one variable, so when a file has both, the later line decides.
        k.insert("EXCLUDE", [](const QString& v) { g_CounterRecountMode = wholeNumber16(v); });
        k.insert("ECVALUE", [](const QString& v) { g_CounterRecountMode = wholeNumber16(v); });
        k.insert("ELVALUE", [](const QString& v) { g_LabRecountMode = wholeNumber16(v); });
        k.insert("PLOTRECOUNT", [](const QString& v) { g_PlotRecount = truthValue(v); });
        k.insert("SHOWSTATUSCOL", [](const QString& v) { g_ShowStatusCol = truthValue(v); });
        k.insert("PROMPTPERIOD", [](const QString& v) { g_PromptPeriod = wholeNumber16(v); });
        k.insert("COLOUR", [](const QString& v) { g_PrintInColour = truthValue(v); });
        k.insert("ORDER", [](const QString& v) { g_AllowOutOfOrder = wholeNumber16(v); });
        k.insert("JOINPOINTS", [](const QString& v) { g_JoinPoints = wholeNumber16(v); });
        k.insert("HMLGRAPH", [](const QString& v) { g_ShowHML = wholeNumber16(v); });
        k.insert("EPVVALUE", [](const QString& v) { g_RecountPvLimit = singleNumber(v); });
        k.insert("USESLIDEID", [](const QString& v) { g_UseSlideID = truthValue(v); });
        k.insert("COUNTSPERSET", [](const QString& v) { g_CountsPerSet = wholeNumber32(v); });
        k.insert("INITIALCOUNTS", [](const QString& v) { g_InitialCounts = wholeNumber32(v); });
        k.insert("RECOUNTPERIOD", [](const QString& v) { g_RecountPeriod = wholeNumber32(v); });
        k.insert("DEFAULTRULES", [](const QString& v) { g_DefaultRules = wholeNumber32(v); });
        k.insert("SHOWCOUNTMONTH", [](const QString& v) { g_ShowCountMonth = truthValue(v); });
        k.insert("USELATESTLRV", [](const QString& v) { g_UseLatestLRV = truthValue(v); });
        k.insert("CHARTDRAWWIDTH", [](const QString& v) { g_ChartDrawWidth = wholeNumber16(v); });
        k.insert("CHARTPRINTWIDTH", [](const QString& v) { g_ChartPrintWidth = wholeNumber16(v); });
        return k;
    }();
    return t;
}

// Must run before the lines are applied, so that a line can override a default. Variables not
// named here keep what they held, which matters when the settings are read a second time.
void setFirstDefaults() {
    g_PrintInColour = true;
    g_JoinPoints = -1;
    g_CountsPerSet = 10;
    g_InitialCounts = 10;
    g_RecountPeriod = 10;
    g_DefaultRules = 1;
    g_ShowCountMonth = false;
    g_UseLatestLRV = true;
    g_ChartDrawWidth = 1;
    g_ChartPrintWidth = 1;
}

// A variant that holds the number 0 is not empty, since its text is "0"; only an invalid variant
// or one with empty text gets a default.
bool isEmptyValue(const QVariant& v) {
    return !v.isValid() || v.toString().isEmpty();
}

// Runs after the last line because the path needs both PATH and DATABASE, which may come in either
// order. Without a PATH the data file is looked for in the settings folder. g_DataPathSetting
// keeps the folder in which the file boxes open.
void deriveSettings() {
    settleSettings();
    const QString folder = files::withSeparator(g_DataFolder.isEmpty() ? settingsFolder() : g_DataFolder);
    g_DataPathSetting = folder;
    setCurrentDataFile({folder, g_DataFileName});
}

// Splits at the first "=", so a value may contain others: "LABEL=a=b" gives the value "a=b". Lines
// without "=" are passed over, and so are unknown keys, as the result of applySetting is not used.
void applyLine(const QString& line) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq >= 0)
        applySetting(line.left(eq), line.mid(eq + 1));
}

QString readSettingsText(bool mustExist) {
    QFile f(settingsFilePath());
    if (!f.exists()) {
        if (mustExist)
            throw err::AppError(err::FileNotFound, QStringLiteral("File not found"));
        return {};
    }
    // A file that exists but cannot be opened must not pass for an empty one: WriteSetting would
    // then write back its own line alone and lose the rest.
    if (!f.open(QIODevice::ReadOnly))
        throw err::AppError(err::FileAccess);
    return text::fromCp1252(f.readAll());
}

// A flag is written as -1 or 0, as the check boxes pass it: the whole-number keys (ORDER, JOINPOINTS,
// HMLGRAPH) could not read "True" back, and the truth-value keys read both forms.
QString settingText(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("-1") : QStringLiteral("0");
    return text::general(value);
}

} // namespace

bool applySetting(const QString& key, const QString& value) {
    // Only the key is trimmed and put in upper case. The value reaches the setter unchanged, so
    // spaces in a label or a path are kept.
    const auto it = keyTable().constFind(text::ucase(text::trim(key)));
    if (it == keyTable().constEnd())
        return false;
    (*it)(value);
    return true;
}

void settleSettings() {
    if (g_CounterRecountMode == -1)
        g_CounterRecountMode = 2;
    else if (g_CounterRecountMode == 0)
        g_CounterRecountMode = 3;
    // Must follow the conversion of the counter mode: with a counter mode of -1 and a lab mode of
    // 0, both end as 2, whereas copying first would leave the lab mode at -1.
    if (g_LabRecountMode == 0)
        g_LabRecountMode = g_CounterRecountMode;
    if (isEmptyValue(g_StartYear))
        g_StartYear = ui::today().year();
    if (isEmptyValue(g_StartWeek))
        g_StartWeek = 1;
    if (isEmptyValue(g_EndWeek))
        g_EndWeek = 26;
    if (g_CountLabel.isEmpty())
        g_CountLabel = QStringLiteral("Week");
    // No floppy drive here: the archive folder starts in the user's home folder.
    if (isEmptyValue(g_ArchivePath))
        g_ArchivePath = files::withSeparator(QDir::homePath());
}

QString settingsFolder() {
    if (g_settingsFolder.isEmpty())
        return files::withSeparator(QCoreApplication::applicationDirPath());
    return files::withSeparator(g_settingsFolder);
}

// Takes effect at the next use of the path, as settingsFolder works it out on each call; settings
// already read stay as they are.
void setSettingsFolder(const QString& folder) {
    g_settingsFolder = folder;
}

QString settingsFilePath() {
    return settingsFolder() + QStringLiteral("kvx.ini");
}

bool ReadSettings() {
    setFirstDefaults();
    // A missing settings file counts as an empty one: every setting keeps its default. A line that
    // cannot be converted raises the error prompt; whatever the answer, the derived paths are set.
    runSteps(place::ReadSettings, [](Steps& step) {
        // Declared outside the step, so it is still empty if the read throws and the loop then has
        // no setting to apply.
        QString content;
        step([&] { content = readSettingsText(false); });
        // Each line is a step of its own, so an error belongs to one line and not to the whole
        // file.
        for (const QString& line : text::splitLines(content))
            step([&] { applyLine(line); });
    });
    deriveSettings();
    // Needs the g_AuditLogPath that deriveSettings has just set.
    return QFileInfo::exists(g_AuditLogPath);
}

bool WriteSetting(const QString& key, const QVariant& value) {
    try {
        const QString newLine = key + QLatin1Char('=') + settingText(value);
        // A line break would end the setting early and start another line of the file's own.
        if (newLine.contains(QLatin1Char('\r')) || newLine.contains(QLatin1Char('\n')))
            throw err::AppError(err::InvalidArgument,
                                QStringLiteral("The value of %1 holds a line break.").arg(key));
        files::removeWorkFiles(settingsFolder());
        QStringList lines = text::splitLines(readSettingsText(false));
        bool matched = false;
        // The loop does not stop at the first match: the reader lets the last line win, so an old
        // duplicate further down would otherwise undo the new value.
        for (QString& line : lines) {
            if (line.startsWith(key, Qt::CaseSensitive)) {
                line = newLine;
                matched = true;
            }
        }
        if (!matched)
            lines << newLine;
        // The whole content is put together in memory first, so an error up to the call of
        // writeFile leaves the file untouched. The text goes back in the code page it was read in.
        QByteArray bytes;
        for (const QString& line : lines)
            bytes += text::toCp1252(line) + "\r\n";
        // A settings file marked read-only stays as it is, also for an administrator whom the
        // system would let replace it.
        const QFileInfo current(settingsFilePath());
        // Counts as read-only only when the owner, group and other write bits are all off. A
        // missing file skips the test and is created.
        if (current.exists() &&
            !(current.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)))
            throw files::fileError(settingsFilePath(), QStringLiteral("the file is read-only"));
        files::writeFile(settingsFilePath(), bytes);
        return true;
    } catch (const err::AppError& e) {
        // Only AppError becomes a message and a result of false; other exceptions pass on to the
        // caller.
        ui::msgBox(QStringLiteral("Error Accessing ini file\n\n") + e.description(), ui::Buttons::OK,
                   ui::Icon::Exclamation, QStringLiteral("Error"));
        return false;
    }
}

} // namespace core
