/*
 * Checks that secrets survive protect() and unprotect() for the current user, that the stored form
 * is marked and fits one INI line, and that damaged values give no result.
 */
#include "SecretStore.h"

#include <gtest/gtest.h>

using platform::SecretStore;

TEST(SecretStore, RoundTripThroughTheSystemsDataProtection)
{
    const SecretStore store = SecretStore::forCurrentUser();
    const std::string stored = store.protect("s3cr3t Olá");
    EXPECT_TRUE(SecretStore::isProtected(stored));
    EXPECT_EQ(stored.rfind(SecretStore::kMarker, 0), 0u);
    EXPECT_EQ(stored.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(stored.find_first_of("\r\n"), std::string::npos) << "one INI line";
    EXPECT_EQ(store.unprotect(stored), std::optional<std::string>("s3cr3t Olá"));
    // An empty secret comes back as an empty string, distinct from the nullopt of a failure.
    EXPECT_EQ(store.unprotect(store.protect("")), std::optional<std::string>(""));
}

TEST(SecretStore, PlainValueIsTakenAsItStands)
{
    const SecretStore store = SecretStore::forCurrentUser();
    // Without the marker a value is returned unchanged.
    EXPECT_EQ(store.unprotect("typed by hand"), std::optional<std::string>("typed by hand"));
    EXPECT_EQ(store.unprotect(""), std::optional<std::string>(""));
}

TEST(SecretStore, ValuesThatDoNotOpenAreRefused)
{
    const SecretStore store = SecretStore::forCurrentUser();
    const std::string stored = store.protect("pw");
    std::string tampered = stored;
    const size_t at = stored.size() - 6; // inside the blob's signature
    // Picks a letter that differs from the present one, so the value really changes.
    tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
    const std::string marker = SecretStore::kMarker;
    // Covers a changed character, unusable text after the marker, the marker alone and a value cut
    // short by 8 characters.
    for (const std::string &bad : {tampered, marker + "!!notbase64", marker, marker + "QUJD", marker + "QU JD",
                                   stored.substr(0, stored.size() - 8)})
        EXPECT_EQ(store.unprotect(bad), std::nullopt) << bad;
}
