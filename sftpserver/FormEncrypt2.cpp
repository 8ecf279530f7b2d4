/*
 * Implements the text scrambler, whose single call both scrambles and unscrambles the stored
 * password.
 */
#include "sftpserver/FormEncrypt2.h"

#include <cstdint>

TFrmEncrypt2* FrmEncrypt2 = nullptr;

namespace {

constexpr std::uint16_t kScramblerConstant = 0xA7C5;

}  // namespace

QString TFrmEncrypt2::EnDeCrypt(const QString& Value) {
    QString result = Value;
    for (qsizetype index = 0; index < result.size(); ++index) {
        // Positions count from 1 and wrap at 65536. For example, 'A' (0x41) at position 1 becomes
        // 0xA7C5 - 0x42 = 0xA783, and a second pass gives back 0x41.
        const auto position = static_cast<std::uint16_t>(index + 1);
        const std::uint16_t unit = result.at(index).unicode();
        result[index] = QChar(static_cast<char16_t>(static_cast<std::uint16_t>(kScramblerConstant - (unit + position))));
    }
    return result;
}
