#pragma once

#include <QString>
#include <optional>

namespace qvsftp {

// The select-directory picker of the options dialog: the user may name a folder that does
// not exist; after a Yes to the question it is created at once with its missing parents, a No
// opens the picker again. Returns the confirmed folder, or nothing when the user cancels.
std::optional<QString> SelectDirectory(const QString& startFolder);

}  // namespace qvsftp
