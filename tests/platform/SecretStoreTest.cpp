/*
 * Checks that secrets are stored encrypted under a key kept in a file. protect creates the key
 * file when needed and returns marked text; unprotect opens marked text, hands back unmarked text
 * unchanged, and gives nullopt when the value or the key cannot be used.
 */
#include "SecretStore.h"
#include "TempDir.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::SecretStore;

TEST(SecretStore, RoundTripWithPrivateKeyFile)
{
    TempDir dir;
    // The keys folder does not exist yet; protect has to create it, closed to group and others.
    const SecretStore store(dir.file("keys/secret.key").toStdString());
    const std::string stored = store.protect("s3cr3t Olá");
    EXPECT_TRUE(SecretStore::isProtected(stored));
    EXPECT_EQ(stored.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(store.unprotect(stored), std::optional<std::string>("s3cr3t Olá"));
    EXPECT_NE(store.protect("s3cr3t Olá"), stored) << "a fresh nonce every time";
    struct stat st {};
    ASSERT_EQ(::stat(store.keyFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    EXPECT_EQ(QFileInfo(dir.file("keys")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST(SecretStore, PlainValueIsTakenAsItStands)
{
    TempDir dir;
    const SecretStore store(dir.file("secret.key").toStdString());
    EXPECT_EQ(store.unprotect("typed by hand"), std::optional<std::string>("typed by hand"));
    // An empty text has no marker, so it is a valid plain value and not a failure.
    EXPECT_EQ(store.unprotect(""), std::optional<std::string>(""));
    EXPECT_FALSE(QFileInfo::exists(dir.file("secret.key"))) << "reading never creates a key";
}

TEST(SecretStore, ValuesThatDoNotOpenAreRefused)
{
    TempDir dir;
    const SecretStore mine(dir.file("mine.key").toStdString());
    const SecretStore other(dir.file("other.key").toStdString());
    const std::string stored = mine.protect("pw");
    other.protect("x"); // other has a key of its own
    std::string tampered = stored;
    // Swaps one character for one that surely differs. The third from the end is chosen because
    // Base64 padding fills at most the last two places.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(other.unprotect(stored), std::nullopt) << "another account's key";
    EXPECT_EQ(mine.unprotect(tampered), std::nullopt);
    EXPECT_EQ(mine.unprotect(std::string(SecretStore::kMarker) + "!!notbase64"), std::nullopt);
    // The marker alone claims protection without any content, so it is refused and not read as an
    // empty secret.
    EXPECT_EQ(mine.unprotect(SecretStore::kMarker), std::nullopt);
    ASSERT_EQ(::unlink(mine.keyFile().c_str()), 0);
    // Reading must not make a new key, which could not open the old value anyway.
    EXPECT_EQ(mine.unprotect(stored), std::nullopt) << "lost key";
}

TEST(SecretStore, KeyReadableByOthersIsNotUsed)
{
    TempDir dir;
    const SecretStore store(dir.file("secret.key").toStdString());
    const std::string stored = store.protect("pw");
    ::chmod(store.keyFile().c_str(), 0644);
    EXPECT_EQ(store.unprotect(stored), std::nullopt);
    // Both directions refuse the key: reading gives nullopt, while writing throws, so no new
    // secret is stored under it.
    EXPECT_THROW(store.protect("pw"), std::runtime_error);
}
