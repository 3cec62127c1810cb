#pragma once
// The settings file, $XDG_CONFIG_HOME/sorvane/sorvane.conf (else ~/.config/sorvane/...), in
// INI form and read once at start-up:
//
//   [sources]
//   a=https://...
//   b=https://...
//   c=http://...
//   [save]
//   dir=/home/me/Novels
//
// Every key is optional and an environment variable beats its key. A missing file is normal;
// one that cannot be read, is not INI or is larger than 64 KB gives a warning on standard error
// and the built-in values.
//
// The file is UTF-8 (a byte-order mark is skipped) and read with inih, the same reader on every
// platform. Sections and keys are read in any letter case; lines starting with ";" or "#", and
// " ;" and what follows on a line, are comments; a value in double quotes is the text inside
// them; blanks before a key are ignored, so there are no continued values. A line too long for
// inih (about 200 bytes) is left out with a warning.

#include <string>

#include "search/sources.h"

struct Settings {
    SourceAddresses sources;
    std::string saveDir;  // file-system bytes; empty when the file names no folder
};

// Where the settings file is looked for (file-system bytes).
std::string SettingsFilePath();

// The values the file at `path` holds; warnings on standard error.
Settings ReadSettingsFile(const std::string& path);

// At start-up: reads the settings file, sets the source bases (file, then environment) and
// hands the save folder to the save code. Returns what the file held.
Settings LoadSettings();
