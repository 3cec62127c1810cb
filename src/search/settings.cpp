#include "search/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

#include "save/novel_file.h"

namespace {

void Warn(const std::string& path, const char* why) {
    std::fprintf(stderr, "sorvane: %s: %s; using the built-in settings\n", path.c_str(), why);
}

// Qt reads an unquoted value holding a comma as a list; a folder or an address may hold one.
QString ValueText(const QSettings& ini, const QString& key) {
    const QVariant v = ini.value(key);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

// "~" and "~/..." as a shell would read them, since users write folders that way.
QString ExpandHome(const QString& dir) {
    if (dir == QLatin1String("~")) return QFile::decodeName(qgetenv("HOME"));
    if (dir.startsWith(QLatin1String("~/"))) return QFile::decodeName(qgetenv("HOME")) + dir.mid(1);
    return dir;
}

}  // namespace

std::string SettingsFilePath() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QFile::encodeName(config + QLatin1String("/sorvane/sorvane.conf")).toStdString();
}

Settings ReadSettingsFile(const std::string& path) {
    Settings s;
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    if (!QFileInfo::exists(name)) return s;
    // QSettings takes a folder for an empty file: say what is wrong instead.
    if (QFileInfo(name).isDir()) {
        Warn(path, "is a folder, not a settings file");
        return s;
    }
    const QSettings ini(name, QSettings::IniFormat);
    if (ini.status() == QSettings::AccessError) {
        Warn(path, "cannot be read");
        return s;
    }
    if (ini.status() == QSettings::FormatError) {
        Warn(path, "is not a settings file of [section] and key=value lines");
        return s;
    }
    for (const QString& key : ini.allKeys()) {
        const std::string value = ValueText(ini, key).toStdString();
        if (key == QLatin1String("sources/a")) {
            s.sources.a = value;
        } else if (key == QLatin1String("sources/b")) {
            s.sources.b = value;
        } else if (key == QLatin1String("sources/c")) {
            s.sources.c = value;
        } else if (key == QLatin1String("save/dir")) {
            s.saveDir = QFile::encodeName(ExpandHome(ValueText(ini, key))).toStdString();
        } else {
            std::fprintf(stderr, "sorvane: %s: ignoring unknown setting %s\n", path.c_str(),
                         key.toStdString().c_str());
        }
    }
    return s;
}

Settings LoadSettings() {
    const std::string path = SettingsFilePath();
    const Settings s = ReadSettingsFile(path);
    LoadSourceBases(s.sources, path);
    SetConfiguredSaveDir(s.saveDir);
    return s;
}
