// A small reader for the parts of a shared object that make up its contract
// with the host: dynamic section, dynamic symbols, segments, ARM attributes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ElfSymbol {
    std::string name;
    unsigned type = 0;       // STT_*
    unsigned binding = 0;    // STB_*
    unsigned visibility = 0; // STV_*
    bool defined = false;
};

struct ElfSegment {
    uint32_t type = 0;
    uint32_t flags = 0;
};

struct ElfSection {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0; // SHF_*
    uint64_t offset = 0;
    uint64_t size = 0;
};

// What the object occupies once loaded, counted as size(1) does: allocated
// read-only sections are text, writable ones data, NOBITS ones bss.
struct LoadedFootprint {
    uint64_t text = 0, data = 0, bss = 0;
};

struct ElfImage {
    bool elf32 = false;
    uint16_t machine = 0;
    uint32_t flags = 0;
    std::vector<ElfSegment> segments;
    std::vector<ElfSection> sections;
    std::multimap<int64_t, uint64_t> dynamic; // DT_* tag to value
    std::vector<std::string> needed;
    std::string soname;
    std::vector<ElfSymbol> dynamic_symbols;
    std::map<unsigned, uint64_t> arm_attributes; // integer tags of the aeabi file attributes

    bool has_segment(uint32_t type) const;
    const ElfSegment *segment(uint32_t type) const;
    const ElfSection *section(const std::string &name) const;
    bool has_dynamic(int64_t tag) const { return dynamic.count(tag) != 0; }
    uint64_t dynamic_value(int64_t tag) const;
    LoadedFootprint footprint() const;
};

// Reads a little-endian ELF file; on failure returns false and says why.
bool read_elf(const std::string &path, ElfImage &image, std::string &error);
