// Reading the version record back from executable files: real programs linked with
// and without the record, and built ELF images damaged one field at a time.
#include "app/file_version.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/elf_image_builder.h"
#include "base/byte_order.h"

namespace {

namespace fs = std::filesystem;

// The project version as four numbers, from the build definitions.
constexpr std::array<std::int32_t, 4> kProjectVersion = {BRIMLOCK_PROJECT_VERSION_PARTS};
// A sentinel preset in every output, so a test can tell whether the reader wrote to the outputs at
// all.
constexpr std::int32_t kUntouched = -7;

struct Outputs {
    std::int32_t major = kUntouched, minor = kUntouched, build = kUntouched, revision = kUntouched;
    std::array<std::int32_t, 4> Parts() const { return {major, minor, build, revision}; }
};

// Wraps the four out-parameter form; ReadVersionNumbers, the form that returns a VersionNumbers,
// is checked alongside it.
bool Read(const fs::path& path, Outputs& out) {
    return ReadFileVersion(path, out.major, out.minor, out.build, out.revision);
}

std::array<std::int32_t, 4> Parts(const VersionNumbers& v) {
    return {v.major, v.minor, v.build, v.revision};
}

// A missing file yields an empty vector, which the caller's size assertion then catches.
std::vector<unsigned char> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A temporary folder per test, removed afterwards.
class FileVersionTest : public ::testing::Test {
protected:
    // mkdtemp replaces the X's in place, so the buffer must be writable, and the created folder's
    // name is read back from it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "brimlock-version-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    // The ofstream truncates an existing file, so loops can reuse one name for each new content.
    fs::path Write(const std::string& name, const std::vector<unsigned char>& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path m_dir;
};

// --- Programs produced by the real toolchain -------------------------------------

TEST_F(FileVersionTest, ProgramsLinkedWithTheRecordReportTheirOwnVersion) {
    Outputs self;
    // /proc/self/exe is this test binary, which must carry the project version record.
    ASSERT_TRUE(Read("/proc/self/exe", self));
    EXPECT_EQ(self.Parts(), kProjectVersion);
    EXPECT_EQ(Parts(ReadModuleVersion()), kProjectVersion);

    Outputs other;
    ASSERT_TRUE(Read(BRIMLOCK_FIXTURE_2_10_0_300, other));
    EXPECT_EQ(other.Parts(), (std::array<std::int32_t, 4>{2, 10, 0, 300}));
    // Both read forms must agree on the same file.
    EXPECT_EQ(Parts(ReadVersionNumbers(BRIMLOCK_FIXTURE_2_10_0_300)), other.Parts());
}

TEST_F(FileVersionTest, TheProgramItselfCarriesTheProjectVersion) {
#ifdef BRIMLOCK_PROGRAM
    Outputs program;
    ASSERT_TRUE(Read(BRIMLOCK_PROGRAM, program));
    EXPECT_EQ(program.Parts(), kProjectVersion);
#else
    GTEST_SKIP() << "the program is not part of this build yet";
#endif
}

TEST_F(FileVersionTest, ProgramWithoutTheRecordHasNoVersion) {
    Outputs out;
    // On failure every output must stay at the sentinel, and the struct form gives all zeros.
    EXPECT_FALSE(Read(BRIMLOCK_FIXTURE_BARE, out));
    EXPECT_EQ(out.Parts(),
              (std::array<std::int32_t, 4>{kUntouched, kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(Parts(ReadVersionNumbers(BRIMLOCK_FIXTURE_BARE)), (std::array<std::int32_t, 4>{}));
}

TEST_F(FileVersionTest, TruncatedProgramIsNotRead) {
    const std::vector<unsigned char> whole = ReadBytes(BRIMLOCK_FIXTURE_2_10_0_300);
    ASSERT_GT(whole.size(), 64u);
    // Requires the 64-bit class (byte 4 == 2) and little-endian data (byte 5 == 1), because the
    // e_shoff read and the cut points below assume that layout.
    if (whole[4] != 2 || whole[5] != 1)
        GTEST_SKIP() << "cut points are worked out for 64-bit LSB programs";
    // e_shoff of the 64-bit little-endian file header.
    const std::uint64_t shoff = ReadLe64(&whole[0x28]);
    ASSERT_LT(shoff, whole.size());
    // The lengths cut inside the magic, at the 32-bit and 64-bit header sizes and one byte short
    // of each, at the start of the section header table and one byte into it, and one byte short
    // of the whole file.
    for (std::size_t length :
         {std::size_t{0}, std::size_t{3}, std::size_t{4}, std::size_t{51}, std::size_t{52},
          std::size_t{63}, std::size_t{64}, static_cast<std::size_t>(shoff),
          static_cast<std::size_t>(shoff) + 1, whole.size() - 1}) {
        SCOPED_TRACE(length);
        const fs::path path =
            Write("cut", {whole.begin(), whole.begin() + static_cast<long>(length)});
        Outputs out;
        EXPECT_FALSE(Read(path, out));
        EXPECT_EQ(Parts(ReadVersionNumbers(path)), (std::array<std::int32_t, 4>{}));
    }
}

TEST_F(FileVersionTest, FilesThatAreNotProgramsHaveNoVersion) {
    const std::string text = "#!/bin/sh\necho not a program\n";
    // A missing file, a folder, empty content, a script, a file holding only the magic, and an
    // empty path must all fail without writing the outputs.
    const std::vector<fs::path> paths = {
        m_dir / "missing",
        m_dir,  // a folder
        Write("empty", {}),
        Write("script", {text.begin(), text.end()}),
        Write("magic-only", {0x7F, 'E', 'L', 'F'}),
        "",
    };
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.string());
        Outputs out;
        EXPECT_FALSE(Read(path, out));
        EXPECT_EQ(Parts(ReadVersionNumbers(path)), (std::array<std::int32_t, 4>{}));
    }
}

// --- Built images, all four ELF kinds ----------------------------------------------

struct ElfKind {
    bool is64;
    bool bigEndian;
};

// Builds test-name parts such as "Elf32Msb".
std::string KindName(const ElfKind& kind) {
    return std::string(kind.is64 ? "Elf64" : "Elf32") + (kind.bigEndian ? "Msb" : "Lsb");
}

// File version 2.10.0.300 and a different product version, so that reading the
// wrong words shows.
const std::vector<std::uint32_t> kRecordWords = {kFixedFileInfoSignature,
                                                 kFixedFileInfoStructVersion,
                                                 0x0002000A,
                                                 0x0000012C,
                                                 0x00090008,
                                                 0x00070006,
                                                 kFileFlagsMaskAll,
                                                 0,
                                                 kFileOsWindows32,
                                                 kFileTypeApplication,
                                                 0,
                                                 0,
                                                 0};
// Split into 16-bit halves, the record's third and fourth words, 0x0002000A and 0x0000012C, give
// 2, 10 and 0, 300, matching these numbers.
constexpr std::array<std::int32_t, 4> kRecordVersion = {2, 10, 0, 300};

ElfImage Build(const ElfKind& kind) {
    ElfImageOptions options;
    options.is64 = kind.is64;
    options.bigEndian = kind.bigEndian;
    options.sectionWords = kRecordWords;
    return BuildElfImage(options);
}

// Numbers means the record is read. NoVersion means the reader returns false. VersionUnreadable
// means the reader returns true yet leaves the outputs untouched, while the struct form returns
// zeros.
enum class Expect { Numbers, NoVersion, VersionUnreadable };

struct Damage {
    const char* name;
    std::function<void(ElfImage&)> apply;
    Expect expect;
};

// A function-local static, so the list already exists when the instantiation below asks for its
// size during test registration.
const std::vector<Damage>& Damages() {
    // Each entry breaks one field the builder recorded. Type 8 is SHT_NOBITS, a section with no
    // file data. 4000 lies beyond the name strings. A string table size of 11 + 5 keeps only part
    // of the section name. DataPastEnd starts the 52-byte record 20 bytes before the end. A size
    // of 48 is four bytes short of the 13-word record. SectionTableOffsetHuge writes all ones
    // across the word width to provoke offset overflow.
    static const std::vector<Damage> damages = {
        {"None", [](ElfImage&) {}, Expect::Numbers},
        {"BadMagic", [](ElfImage& e) { e.bytes[1] = 'e'; }, Expect::NoVersion},
        {"UnknownClass", [](ElfImage& e) { e.bytes[4] = 3; }, Expect::NoVersion},
        {"UnknownByteOrder", [](ElfImage& e) { e.bytes[5] = 0; }, Expect::NoVersion},
        {"NoSectionTable", [](ElfImage& e) { e.PutWord(e.shoffField, 0); }, Expect::NoVersion},
        {"SectionTablePastEnd", [](ElfImage& e) { e.PutWord(e.shoffField, e.bytes.size() + 8); },
         Expect::NoVersion},
        {"SectionTableOffsetHuge",
         [](ElfImage& e) { e.PutWord(e.shoffField, ~std::uint64_t{0} >> (e.is64 ? 0 : 32)); },
         Expect::NoVersion},
        {"EntriesTooSmall", [](ElfImage& e) { e.Put(e.shentsizeField, 16, 2); }, Expect::NoVersion},
        {"TableRunsPastEnd", [](ElfImage& e) { e.Put(e.shnumField, 4, 2); }, Expect::NoVersion},
        {"StringIndexOutOfRange", [](ElfImage& e) { e.Put(e.shstrndxField, 3, 2); },
         Expect::NoVersion},
        {"StringTablePastEnd", [](ElfImage& e) { e.PutWord(e.OffsetField(1), e.bytes.size()); },
         Expect::NoVersion},
        {"StringTableWithoutData", [](ElfImage& e) { e.Put(e.TypeField(1), 8, 4); },
         Expect::NoVersion},
        {"NameOutsideStringTable", [](ElfImage& e) { e.Put(e.NameField(2), 4000, 4); },
         Expect::NoVersion},
        {"NameCutByStringTableEnd",
         [](ElfImage& e) { e.PutWord(e.SizeField(1), 11 + 5); },  // ".brim" only
         Expect::NoVersion},
        {"OtherSectionName", [](ElfImage& e) { e.bytes[e.sectionNameText + 16] = 'N'; },
         Expect::NoVersion},
        {"DataPastEnd", [](ElfImage& e) { e.PutWord(e.OffsetField(2), e.bytes.size() - 20); },
         Expect::NoVersion},
        {"DataWithoutFileSpace", [](ElfImage& e) { e.Put(e.TypeField(2), 8, 4); },
         Expect::NoVersion},
        {"EmptySection", [](ElfImage& e) { e.PutWord(e.SizeField(2), 0); }, Expect::NoVersion},
        {"SectionLargerThanAnyRecord",
         [](ElfImage& e) {
             // The file grows by the same amount, so the section lies wholly inside it and only
             // its size differs from the undamaged case.
             e.PutWord(e.SizeField(2), 0x10001);
             e.bytes.resize(e.bytes.size() + 0x10001, 0);
         },
         Expect::NoVersion},
        {"SectionShorterThanRecord", [](ElfImage& e) { e.PutWord(e.SizeField(2), 48); },
         Expect::VersionUnreadable},
        {"WrongSignature", [](ElfImage& e) { e.Put(e.sectionData, 0xFEEF04BC, 4); },
         Expect::VersionUnreadable},
        {"ExtendedSectionCount",
         [](ElfImage& e) {
             // Under ELF extended numbering, an e_shnum of 0 sends the reader to section 0's
             // sh_size for the real count, so the image must still read.
             e.Put(e.shnumField, 0, 2);
             e.PutWord(e.SizeField(0), 3);
         },
         Expect::Numbers},
        {"ExtendedStringIndex",
         [](ElfImage& e) {
             // 0xFFFF in e_shstrndx is SHN_XINDEX, which moves the string table index into section
             // 0's sh_link. Here 1 points at the real table, while 7 in the next case lies past
             // the three sections.
             e.Put(e.shstrndxField, 0xFFFF, 2);
             e.Put(e.LinkField(0), 1, 4);
         },
         Expect::Numbers},
        {"ExtendedStringIndexOutOfRange",
         [](ElfImage& e) {
             e.Put(e.shstrndxField, 0xFFFF, 2);
             e.Put(e.LinkField(0), 7, 4);
         },
         Expect::NoVersion},
    };
    return damages;
}

class DamagedImageTest : public FileVersionTest,
                         public ::testing::WithParamInterface<std::tuple<ElfKind, std::size_t>> {};

TEST_P(DamagedImageTest, ReadsOnlyAWellFormedRecord) {
    // Each test builds a fresh image, damages it and writes it into its own temporary folder.
    const auto& [kind, index] = GetParam();
    const Damage& damage = Damages()[index];
    ElfImage image = Build(kind);
    damage.apply(image);
    const fs::path path = Write("image", image.bytes);

    Outputs out;
    const bool found = Read(path, out);
    switch (damage.expect) {
        case Expect::Numbers:
            EXPECT_TRUE(found);
            EXPECT_EQ(out.Parts(), kRecordVersion);
            EXPECT_EQ(Parts(ReadVersionNumbers(path)), kRecordVersion);
            break;
        case Expect::NoVersion:
        case Expect::VersionUnreadable:
            // Both failure kinds leave the outputs at the sentinel; they differ only in the return
            // value.
            EXPECT_EQ(found, damage.expect == Expect::VersionUnreadable);
            EXPECT_EQ(out.Parts(), (std::array<std::int32_t, 4>{kUntouched, kUntouched, kUntouched,
                                                                kUntouched}));
            EXPECT_EQ(Parts(ReadVersionNumbers(path)), (std::array<std::int32_t, 4>{}));
            break;
    }
}

// Every damage runs against all four combinations of class and byte order, with names such as
// "Elf64Lsb_WrongSignature".
INSTANTIATE_TEST_SUITE_P(
    AllKinds, DamagedImageTest,
    ::testing::Combine(::testing::Values(ElfKind{true, false}, ElfKind{true, true},
                                         ElfKind{false, false}, ElfKind{false, true}),
                       ::testing::Range<std::size_t>(0, Damages().size())),
    [](const ::testing::TestParamInfo<DamagedImageTest::ParamType>& info) {
        return KindName(std::get<0>(info.param)) + "_" + Damages()[std::get<1>(info.param)].name;
    });

// The section header table comes last in a built image, so every shorter length loses part of it.
// The two kinds chosen cover both classes and both byte orders.
TEST_F(FileVersionTest, EveryTruncationOfAnImageIsRejected) {
    for (const ElfKind& kind : {ElfKind{true, false}, ElfKind{false, true}}) {
        const ElfImage image = Build(kind);
        for (std::size_t length = 0; length < image.bytes.size(); ++length) {
            SCOPED_TRACE(KindName(kind) + " cut to " + std::to_string(length));
            const fs::path path = Write(
                "cut", {image.bytes.begin(), image.bytes.begin() + static_cast<long>(length)});
            Outputs out;
            EXPECT_FALSE(Read(path, out));
        }
    }
}

}  // namespace
