/*
 * Matches a name against a wildcard mask in one left-to-right pass, without recursion.
 */
#include "platform/sftp/client/NameMask.h"

namespace platform::sftp::client {

bool MatchesMask(const QString& name, const QString& mask) {
    if (mask.isEmpty()) return true;
    // Greedy wildcard match with backtracking to the last "*".
    qsizetype n = 0, m = 0, starM = -1, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == u'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == u'*') {
            starM = m++;
            starN = n;
        } else if (starM >= 0) {
            // The star swallows one more character and matching restarts after it. For "a*c"
            // against "abbc", it retries at n = 2, then at n = 3, where it matches.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == u'*') ++m;
    return m == mask.size();
}

}  // namespace platform::sftp::client
