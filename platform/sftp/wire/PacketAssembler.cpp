/*
 * Splits a chunked byte stream into packets: Next fills the four-byte length header, checks it
 * against the limits, then fills a body of exactly that length and hands it over, keeping partial
 * progress in the members between calls.
 */
#include "platform/sftp/wire/PacketAssembler.h"

#include "platform/sftp/wire/SftpReader.h"

#include <string_view>

namespace platform::sftp::wire {

bool PacketAssembler::Next(const ReadFunction& read, std::string& packet) {
    while (!m_refusedLength) {
        if (m_headerDone < sizeof m_header) {
            const std::size_t n = read(m_header + m_headerDone, sizeof m_header - m_headerDone);
            if (n == 0) return false;
            m_headerDone += n;
            if (m_headerDone < sizeof m_header) continue;
            // The header is complete here, so U32 reads all four bytes and cannot fail; value_or
            // only unwraps the optional.
            const std::uint32_t length = Reader(std::string_view(m_header, sizeof m_header)).U32().value_or(0);
            if (length < m_minLength || length > m_maxLength) {
                // Keeping the refused length ends this call and every later one at the loop test.
                m_refusedLength = length;
                return false;
            }
            m_body.resize(length);
            m_bodyDone = 0;
        }
        const std::size_t n = read(m_body.data() + m_bodyDone, m_body.size() - m_bodyDone);
        if (n == 0) return false;
        m_bodyDone += n;
        if (m_bodyDone == m_body.size()) {
            packet = std::move(m_body);
            m_body = std::string();
            m_headerDone = 0;
            return true;
        }
    }
    return false;
}

}  // namespace platform::sftp::wire
