#pragma once

#include <cstdint>

// How export files are named: one for each count file, or one with the fixed name of the
// setting "ExportFilename". Stored as its ordinal.
enum TExportFileOption : std::uint8_t { tefoMultiple = 0, tefoFixed = 1 };

// An empty form that is never shown; each program creates one at start-up.
class TFrmDefines {
public:
    TFrmDefines() = default;
    static constexpr const char* kCaption = "FrmDefines";
};

extern TFrmDefines* FrmDefines;
