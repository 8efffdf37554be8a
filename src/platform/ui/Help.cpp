/*
 * Finds help topics in the help folder and shows them. A context id is first looked up in
 * contexts.txt to get a topic name, and a topic name is then resolved to an existing file. The
 * request ends in HelpViewer, or in the seam when one is set, and the caller learns whether a file
 * was found.
 */
#include "platform/ui/HelpViewer.h"
#include "platform/ui/Seam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace ui {
namespace {

QString g_helpFolder;

// The index of context ids: one "<id>=<file>" a line; empty lines and lines starting with '#' are
// notes. Read at each request, so topics added to the folder count at once.
QString topicOfContext(int contextId) {
    QFile index(QDir(helpFolder()).filePath(QStringLiteral("contexts.txt")));
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&index);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        bool ok = false;
        const int id = line.left(eq).trimmed().toInt(&ok);
        // Without '=' eq is -1 and left(-1) returns the whole line, so a bare "100" would read as
        // an id; eq > 0 rejects it. The first matching line wins.
        if (eq > 0 && ok && id == contextId)
            return line.mid(eq + 1).trimmed();
    }
    return QString();
}

} // namespace

namespace detail {

QString helpTopicFile(const QString& topic) {
    if (topic.isEmpty())
        return QString();
    const QFileInfo file(QDir(helpFolder()).filePath(topic));
    // A folder is turned down like a missing file, so an empty result means there is nothing to
    // show.
    return file.isFile() ? file.absoluteFilePath() : QString();
}

QString helpContextTopic(int contextId) {
    return helpTopicFile(topicOfContext(contextId));
}

} // namespace detail

void setHelpFolder(const QString& folder) {
    g_helpFolder = folder;
}

QString helpFolder() {
    // Setting an empty folder brings this default back.
    if (g_helpFolder.isEmpty())
        return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
    return g_helpFolder;
}

bool showHelp(QWidget* parent, int contextId) {
    const QString topic = topicOfContext(contextId);
    const bool found = !detail::helpTopicFile(topic).isEmpty();
    if (detail::Seam* s = detail::seam()) {
        // The seam hears of a failed request too, with an empty topic; showHelpTopic returns
        // before telling it.
        s->helpShown(contextId, found ? topic : QString());
        return found;
    }
    if (found)
        HelpViewer::showTopic(parent, detail::helpTopicFile(topic));
    return found;
}

bool showHelpTopic(QWidget* parent, const QString& topic) {
    const QString file = detail::helpTopicFile(topic);
    if (file.isEmpty())
        return false;
    if (detail::Seam* s = detail::seam())
        s->helpTopicShown(topic);
    else
        HelpViewer::showTopic(parent, file);
    return true;
}

} // namespace ui
