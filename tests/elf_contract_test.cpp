// What the built module promises a host at the ELF level: its exports, its
// single dependency, what it imports, and how it is hardened.
#include <algorithm>
#include <elf.h>
#include <set>

#include <gtest/gtest.h>

#include "elf/elf_image.h"

namespace {

// Reads the built module as an ELF file, without loading it, and compares its dynamic symbols,
// dynamic entries, segments and, on ARM hard-float builds, its attributes with fixed expectations.
// The fixture parses the file anew for each test, and the tests only inspect that image. This set
// is the complete export list: a missing name fails as surely as an extra one.
const std::set<std::string> kEntryPoints = {
    "ptz_get_module_info", "ptz_get_module_config", "ptz_set_address", "ptz_set_speed", "ptz_set_move",
    "ptz_set_control",     "ptz_preset_input",      "ptz_preset_move", "ptz_menu",      "ptz_autoscan",
    "ptz_tour_move",       "ptz_wiper",             "ptz_pump",        "ptz_fan",       "ptz_heater",
    "ptz_power",           "ptz_light",             "ptz_aux",         "ptz_alarm",     "ptz_set_bypass",
    "delay_usec",
};

// Weak references the toolchain's start-up files may leave behind.
const std::set<std::string> kToolchainWeak = {"__cxa_finalize", "__gmon_start__", "_ITM_registerTMCloneTable",
                                              "_ITM_deregisterTMCloneTable"};

class ElfContract : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test inspects an image that
    // failed to parse.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(read_elf(TAVO_MODULE_PATH, elf, error)) << error;
    }
    ElfImage elf;
};

TEST_F(ElfContract, ExportsExactlyTheEntryPointsAsFunctions)
{
    std::set<std::string> exported;
    for (const ElfSymbol &s : elf.dynamic_symbols) {
        // Undefined, local and hidden symbols can't be bound to by a host, so they don't count as
        // exports.
        if (!s.defined || s.binding == STB_LOCAL || s.visibility == STV_HIDDEN)
            continue;
        exported.insert(s.name);
        EXPECT_EQ(s.type, unsigned{STT_FUNC}) << s.name;
        EXPECT_EQ(s.binding, unsigned{STB_GLOBAL}) << s.name;
    }
    EXPECT_EQ(exported, kEntryPoints);
    // A set drops duplicates, so a name entered twice in place of another would leave fewer than
    // 21.
    EXPECT_EQ(kEntryPoints.size(), 21u);
}

TEST_F(ElfContract, SonameAndOnlyLibc)
{
    EXPECT_EQ(elf.soname, "libtavo_cctv.so");
    EXPECT_EQ(elf.needed, std::vector<std::string>{"libc.so.6"});
}

TEST_F(ElfContract, ImportsOnlyWriteNanosleepPerrorAndErrno)
{
    const std::set<std::string> allowed = {"write", "nanosleep", "perror", "__errno_location"};
    std::set<std::string> imported;
    for (const ElfSymbol &s : elf.dynamic_symbols) {
        if (s.defined)
            continue;
        // Both conditions must hold: a strong import of one of these names is still reported.
        if (s.binding == STB_WEAK && kToolchainWeak.count(s.name))
            continue;
        imported.insert(s.name);
    }
    for (const std::string &name : imported)
        EXPECT_TRUE(allowed.count(name)) << "imports " << name;
    // __errno_location is allowed but not required, so it is absent from this list.
    for (const char *needed : {"write", "nanosleep", "perror"})
        EXPECT_TRUE(imported.count(needed)) << "does not import " << needed;
}

TEST_F(ElfContract, NoStartupCodeAndNoUniqueSymbols)
{
    EXPECT_FALSE(elf.has_dynamic(DT_INIT));
    EXPECT_EQ(elf.dynamic_value(DT_INIT_ARRAYSZ), 0u);
    EXPECT_EQ(elf.dynamic_value(DT_PREINIT_ARRAYSZ), 0u);
    const ElfSection *ctors = elf.section(".ctors");
    EXPECT_TRUE(ctors == nullptr || ctors->size == 0);
    // glibc keeps a library that defines a unique symbol loaded even after dlclose.
    for (const ElfSymbol &s : elf.dynamic_symbols)
        EXPECT_NE(s.binding, unsigned{STB_GNU_UNIQUE}) << s.name;
}

TEST_F(ElfContract, HardenedLayout)
{
    EXPECT_TRUE(elf.has_segment(PT_GNU_RELRO));
    // RELRO alone leaves the lazily bound part of the GOT writable; binding everything at load
    // lets the loader make that read-only too.
    EXPECT_TRUE(elf.dynamic_value(DT_FLAGS) & DF_BIND_NOW) << "full RELRO";
    // Text relocations can be marked by their own tag or by a flag bit, so both are checked.
    EXPECT_FALSE(elf.has_dynamic(DT_TEXTREL));
    EXPECT_FALSE(elf.dynamic_value(DT_FLAGS) & DF_TEXTREL);
    const ElfSegment *stack = elf.segment(PT_GNU_STACK);
    // The header must exist, since without it a loader may fall back to an executable stack.
    ASSERT_NE(stack, nullptr);
    EXPECT_FALSE(stack->flags & PF_X) << "executable stack";
}

#if defined(TAVO_EXPECT_ARMHF)
TEST_F(ElfContract, ArmHardFloatEabi5ForArmv7)
{
    EXPECT_TRUE(elf.elf32);
    EXPECT_EQ(elf.machine, EM_ARM);
    EXPECT_EQ(elf.flags & EF_ARM_EABIMASK, unsigned{EF_ARM_EABI_VER5});
    EXPECT_TRUE(elf.flags & EF_ARM_ABI_FLOAT_HARD);
    constexpr unsigned kTagCpuArch = 6, kTagCpuArchProfile = 7, kTagAbiVfpArgs = 28;
    constexpr uint64_t kArchV7 = 10, kProfileApplication = 'A', kVfpArgsInVfpRegisters = 1;
    // The attributes are checked besides the header flags because the flags give the EABI version
    // and float ABI but not the architecture or profile.
    EXPECT_EQ(elf.arm_attributes[kTagCpuArch], kArchV7);
    EXPECT_EQ(elf.arm_attributes[kTagCpuArchProfile], kProfileApplication);
    EXPECT_EQ(elf.arm_attributes[kTagAbiVfpArgs], kVfpArgsInVfpRegisters);
}
#endif

} // namespace
