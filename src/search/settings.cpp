#include "search/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "save/novel_file.h"

namespace {

// A settings file is a few short lines. A file far larger is no settings file, and reading it
// would hold up the window's start for nothing.
constexpr long long kMaxSettingsBytes = 64 * 1024;
// Unknown keys past this many are counted, not listed one by one.
constexpr int kListedUnknownKeys = 10;

void Warn(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "sorvane: %s: %s; using the built-in settings\n", path.c_str(),
                 why.c_str());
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
    if (const long long size = QFileInfo(name).size(); size > kMaxSettingsBytes) {
        Warn(path, "is " + std::to_string(size) + " bytes, more than a settings file may hold (" +
                       std::to_string(kMaxSettingsBytes / 1024) + " KB)");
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
    int unknown = 0;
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
        } else if (++unknown <= kListedUnknownKeys) {
            std::fprintf(stderr, "sorvane: %s: ignoring unknown setting %s\n", path.c_str(),
                         rt::ValueForMessage(key.toStdString()).c_str());
        }
    }
    if (unknown > kListedUnknownKeys) {
        std::fprintf(stderr, "sorvane: %s: ignoring %d more unknown settings\n", path.c_str(),
                     unknown - kListedUnknownKeys);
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
