// The AppID keys that the register and unregister switches write and remove.
#include "workflow/app_registration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "registry/registry_file.h"
#include "registry/registry_key.h"
#include "registry_test_support.h"

namespace {

// Asks for the value's size and type first with no buffer, then reads it into a buffer of exactly
// that size; a missing key, a failed query or any type other than REG_SZ gives nullopt, so an
// expectation against Sz(...) fails rather than reading stray bytes.
std::optional<Bytes> Query(std::string_view key, std::string_view name) {
    RegistryKey handle;
    if (handle.Open(key) != ERROR_SUCCESS) return std::nullopt;
    std::uint32_t type = 0, size = 0;
    if (handle.QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    Bytes data(size);
    if (handle.QueryValue(name, &type, data.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    return data;
}

// A key counts as present only when Open succeeds; the handle is discarded.
bool KeyExists(std::string_view path) {
    RegistryKey handle;
    return handle.Open(path) == ERROR_SUCCESS;
}

// The two subkeys that registration writes: the AppID entry itself and the executable-name entry
// that points back to it. Both sit directly under kAppIdRootKey.
const std::string kAppIdKey = std::string(kAppIdRootKey) + "\\" + kAppId;
const std::string kExeKey = std::string(kAppIdRootKey) + "\\" + kAppIdExeName;

class AppRegistration : public RegistryFolderTest {};

TEST_F(AppRegistration, AppIdIsABracedGuid) {
    // {8-4-4-4-12} upper-case hex digits, as the registry writes GUIDs.
    const std::string_view id = kAppId;
    const std::string_view shape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    ASSERT_EQ(id.size(), shape.size());
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Positions marked 'x' in the shape must be upper-case hex digits, and every other
        // position must match the shape's character; streaming i names the failing position.
        if (shape[i] == 'x')
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'A' && id[i] <= 'F')) << i;
        else
            EXPECT_EQ(id[i], shape[i]) << i;
    }
}

TEST_F(AppRegistration, RegisterWritesBothSubKeysAndTwiceChangesNothing) {
    // Seeds the file with an unrelated AppID entry, so the test also shows that registering leaves
    // other entries under AppID as they were.
    WriteBytes(m_file,
               Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CLASSES_ROOT\\AppID\\{00000000-0000-0000-0000-000000000001}]\r\n"
                         "@=\"Other\"\r\n\r\n"));
    EXPECT_TRUE(RegisterAppId());
    EXPECT_EQ(Query(kAppIdKey, ""), Sz("Sondrel"));
    EXPECT_EQ(Query(kExeKey, "AppID"), Sz(kAppId));
    EXPECT_EQ(Query("HKEY_CLASSES_ROOT\\AppID\\{00000000-0000-0000-0000-000000000001}", ""),
              Sz("Other"));

    // Snapshot of the file after the first registration; registering again must reproduce it byte
    // for byte.
    const Bytes once = ReadBytes(m_file);
    EXPECT_TRUE(RegisterAppId());
    EXPECT_EQ(ReadBytes(m_file), once);
}

TEST_F(AppRegistration, UnregisterRemovesBothSubKeysAndKeepsAppId) {
    WriteBytes(m_file,
               Utf16File("Windows Registry Editor Version 5.00\r\n\r\n"
                         "[HKEY_CLASSES_ROOT\\AppID\\{00000000-0000-0000-0000-000000000001}]\r\n"
                         "@=\"Other\"\r\n\r\n"));
    ASSERT_TRUE(RegisterAppId());
    EXPECT_TRUE(UnregisterAppId());
    EXPECT_FALSE(KeyExists(kAppIdKey));
    EXPECT_FALSE(KeyExists(kExeKey));
    EXPECT_TRUE(KeyExists(kAppIdRootKey));
    EXPECT_EQ(Query("HKEY_CLASSES_ROOT\\AppID\\{00000000-0000-0000-0000-000000000001}", ""),
              Sz("Other"));

    // Alone under AppID, the key still stays after unregistration.
    std::filesystem::remove(m_file);
    ASSERT_TRUE(RegisterAppId());
    EXPECT_TRUE(UnregisterAppId());
    EXPECT_TRUE(KeyExists(kAppIdRootKey));
    EXPECT_FALSE(KeyExists(kAppIdKey));
    EXPECT_TRUE(UnregisterAppId());  // nothing left to remove
}

TEST_F(AppRegistration, UnregisterWithoutAFileCreatesNone) {
    EXPECT_TRUE(UnregisterAppId());
    EXPECT_FALSE(std::filesystem::exists(m_file));
}

TEST_F(AppRegistration, NeitherTouchesAMalformedFile) {
    // The section header is never closed and the lines end in LF alone; both switches must report
    // failure and leave these bytes exactly as written.
    const Bytes bad = ToBytes("Windows Registry Editor Version 5.00\n[HKEY_CLASSES_ROOT\\AppID\n");
    WriteBytes(m_file, bad);
    EXPECT_FALSE(RegisterAppId());
    EXPECT_FALSE(UnregisterAppId());
    EXPECT_EQ(ReadBytes(m_file), bad);
}

}  // namespace
