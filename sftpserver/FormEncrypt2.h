#pragma once

#include <QString>

// The text scrambler of the server's settings. It keeps no state, so the scrambler is static
// and serves before the global instance exists.
class TFrmEncrypt2 {
public:
    // Replaces each 16-bit code unit c at position i (counted from 1) by K - (c + i) modulo
    // 65536. The result has the length of Value, and the transform is its own inverse: the
    // same call scrambles before a write and unscrambles after a read.
    static QString EnDeCrypt(const QString& Value);
};

extern TFrmEncrypt2* FrmEncrypt2;
