// SPDX-License-Identifier: GPL-3.0-or-later
#include "IdentityKey.h"

#include <QDir>
#include <QFile>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps one key pair as a raw 64-byte file, public half first. loadOrCreate tries to create the
// file exclusively and fills it with a fresh pair; when the name is already taken, it opens what
// is there and lets readPair decide whether the two halves match. sodium_init comes before both
// paths, and each failure gives nullopt with error set.
constexpr qsizetype PairSize = 64;

bool readPair(int fd, IdentityKey& key)
{
    // One byte more than a pair, so that a longer file shows: 65 bytes or more end with got at 65
    // and are refused, as a 40-byte file is with got at 40.
    unsigned char bytes[PairSize + 1];
    qsizetype got = 0;
    while (got < qsizetype(sizeof bytes)) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - size_t(got));
        if (n <= 0)
            break;
        got += n;
    }
    if (got != PairSize)
        return false;
    std::memcpy(key.publicKey.data(), bytes, 32);
    std::memcpy(key.secretKey.data(), bytes + 32, 32);
    // The public half must belong to the secret one.
    unsigned char derived[32];
    crypto_scalarmult_base(derived, key.secretKey.data());
    sodium_memzero(bytes, sizeof bytes);
    return sodium_memcmp(derived, key.publicKey.data(), 32) == 0;
}

} // namespace

std::optional<IdentityKey> IdentityKey::loadOrCreate(const QString& folder, QString* error)
{
    // A repeated call returns 1, so only a negative result is a failure.
    if (sodium_init() < 0) {
        *error = QStringLiteral("the cryptography library did not start");
        return std::nullopt;
    }
    QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::fromLatin1(FileName)));
    IdentityKey key;
    // O_EXCL makes the existence test and the creation one step: of two starts at once, only one
    // gets to write a pair.
    int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        crypto_kx_keypair(key.publicKey.data(), key.secretKey.data());
        unsigned char bytes[PairSize];
        std::memcpy(bytes, key.publicKey.data(), 32);
        std::memcpy(bytes + 32, key.secretKey.data(), 32);
        const bool written = ::write(fd, bytes, PairSize) == PairSize && ::fsync(fd) == 0;
        sodium_memzero(bytes, sizeof bytes);
        ::close(fd);
        if (written)
            return key;
        ::unlink(path.constData()); // ours, and unusable: the next start makes it again
        *error = QStringLiteral("cannot write %1").arg(QFile::decodeName(path));
        return std::nullopt;
    }
    if (errno != EEXIST) {
        *error = QStringLiteral("cannot make %1: %2")
                     .arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    // The name exists. O_NOFOLLOW makes the open fail if it is a link, rather than read the file
    // it points to.
    fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("cannot read %1: %2")
                     .arg(QFile::decodeName(path), QString::fromLocal8Bit(strerror(errno)));
        return std::nullopt;
    }
    struct stat info {};
    // Asked of the open descriptor, so the answers hold for the very file readPair reads, even if
    // the name is replaced meanwhile.
    const bool own = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
    const bool ok = own && readPair(fd, key);
    if (own && (info.st_mode & 077))
        ::fchmod(fd, 0600); // a copy made by hand: others must not read it
    ::close(fd);
    if (!ok) {
        *error = QStringLiteral("%1 is not this program's key pair").arg(QFile::decodeName(path));
        return std::nullopt;
    }
    return key;
}
