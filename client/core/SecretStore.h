#pragma once
// Secrets of saved accounts (passwords, security answers) kept for the logged-in user only:
// sealed with a random key of this user (a 0600 file under ~/.config/Sorvan), stored as
// "sv1:" and Base64. The marker cannot occur in ScrambledText, whose alphabet has no ':'.
#include <QString>

namespace SecretStore {

// The sealed form of `plain`; empty for an empty text, and empty when no key can be had, so
// that a secret is never kept in the clear.
QString protect(const QString& plain);
// True when `stored` is in the sealed form.
bool isProtected(const QString& stored);
// The clear text of a sealed value; empty when it cannot be opened (another user's key, a
// damaged value).
QString unprotect(const QString& stored);
// $XDG_CONFIG_HOME/Sorvan/secret.key, else $HOME/.config/Sorvan/secret.key.
QString keyPath();

} // namespace SecretStore
