/*
 * Reads a little-endian ELF file of either class into an ElfImage and answers lookups on the
 * result. read_elf loads the whole file, checks the magic and the byte order, then picks the parse
 * instantiation for the file's class. parse takes the program headers first, then all section
 * headers, and last the contents of the dynamic, symbol and ARM attribute sections, copying what
 * it keeps, so the image does not depend on the file bytes afterwards. Fields are copied without
 * byte swapping, which makes a little-endian host a precondition.
 */
#include "elf/elf_image.h"

#include <cstring>
#include <elf.h>
#include <fstream>
#include <iterator>

namespace {

// The two type sets give parse one set of names for structures whose field sizes and order differ
// between the classes, such as the symbol entry.
struct Elf32Types {
    using Ehdr = Elf32_Ehdr;
    using Phdr = Elf32_Phdr;
    using Shdr = Elf32_Shdr;
    using Dyn = Elf32_Dyn;
    using Sym = Elf32_Sym;
};
struct Elf64Types {
    using Ehdr = Elf64_Ehdr;
    using Phdr = Elf64_Phdr;
    using Shdr = Elf64_Shdr;
    using Dyn = Elf64_Dyn;
    using Sym = Elf64_Sym;
};

// Bounds-checked access to the file bytes. It keeps a reference, so the vector must outlive the
// reader.
class Reader {
public:
    explicit Reader(const std::vector<unsigned char> &bytes) : bytes_(bytes) {}

    template <typename T> bool get(uint64_t offset, T &out) const
    {
        // The offset is tested first so that the subtraction cannot wrap, and offset + sizeof(T)
        // is never formed because a huge offset could overflow it. With 100 bytes, an 8-byte read
        // at 96 fails, as just 4 remain.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
            return false;
        // Copied rather than cast, since an offset from the file need not be aligned for T.
        std::memcpy(&out, bytes_.data() + offset, sizeof(T));
        return true;
    }

    std::string string_at(uint64_t offset) const
    {
        // Stops at the terminator or at the end of the file; an offset beyond the end gives an
        // empty string.
        std::string s;
        while (offset < bytes_.size() && bytes_[offset] != 0)
            s += static_cast<char>(bytes_[offset++]);
        return s;
    }

    const unsigned char *data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    const std::vector<unsigned char> &bytes_;
};

// Decodes seven bits per byte, lowest group first, with the top bit meaning that more follows. The
// bytes 81 01 give 1 + (1 << 7) = 129. p is moved past what was read, so the caller goes on from
// there.
uint64_t uleb128(const unsigned char *&p, const unsigned char *end)
{
    uint64_t value = 0;
    unsigned shift = 0;
    while (p < end) {
        const unsigned char b = *p++;
        value |= static_cast<uint64_t>(b & 0x7F) << shift;
        shift += 7;
        if (!(b & 0x80))
            break;
    }
    return value;
}

// Tag_File attributes of the "aeabi" vendor subsection. Tags 4, 5, 67 and
// odd tags above 32 take strings; Tag_compatibility (32) takes both.
void read_arm_attributes(const unsigned char *p, const unsigned char *end, std::map<unsigned, uint64_t> &out)
{
    // The section opens with the format version byte 'A'; any other version is left unread.
    if (p >= end || *p++ != 'A')
        return;
    while (end - p >= 4) {
        uint32_t length;
        std::memcpy(&length, p, 4);
        const unsigned char *vendor_end = p + length;
        // The length counts its own four bytes. A smaller value is refused, because a 0 would
        // leave p in place and loop forever.
        if (length < 4 || vendor_end > end)
            return;
        const unsigned char *q = p + 4;
        const std::string vendor(reinterpret_cast<const char *>(q));
        q += vendor.size() + 1;
        while (vendor == "aeabi" && vendor_end - q >= 5) {
            const unsigned char kind = *q;
            uint32_t sub_length;
            std::memcpy(&sub_length, q + 1, 4);
            const unsigned char *sub_end = q + sub_length;
            // The subsection length counts from the kind byte, so its 5-byte header (kind and
            // length) is the least it can be.
            if (sub_length < 5 || sub_end > vendor_end)
                return;
            const unsigned char *a = q + 5;
            // Kind 1 holds the attributes of the whole file; other kinds are stepped over by their
            // length.
            while (kind == 1 && a < sub_end) {
                const auto tag = static_cast<unsigned>(uleb128(a, sub_end));
                const bool text = tag == 4 || tag == 5 || tag == 67 || (tag > 32 && (tag & 1));
                // The compatibility tag has a number followed by a string: the number is kept here
                // and the string is skipped below.
                if (tag == 32)
                    out[tag] = uleb128(a, sub_end);
                if (text || tag == 32) {
                    while (a < sub_end && *a)
                        ++a;
                    ++a;
                } else {
                    out[tag] = uleb128(a, sub_end);
                }
            }
            q = sub_end;
        }
        p = vendor_end;
    }
}

// Fills img section by section; on a false return, error says why and img may hold part of the
// data.
template <typename E> bool parse(const Reader &r, ElfImage &img, std::string &error)
{
    typename E::Ehdr eh;
    if (!r.get(0, eh)) {
        error = "short ELF header";
        return false;
    }
    img.machine = eh.e_machine;
    img.flags = eh.e_flags;

    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        typename E::Phdr ph;
        // The step is the entry size given in the file, not sizeof. The 64-bit arithmetic keeps a
        // 32-bit file's offsets from wrapping before get checks them.
        if (!r.get(eh.e_phoff + uint64_t{i} * eh.e_phentsize, ph)) {
            error = "bad program header";
            return false;
        }
        img.segments.push_back({ph.p_type, ph.p_flags});
    }

    // All headers are read before any is used, because names and string tables are reached through
    // the index of another section, which may come later.
    std::vector<typename E::Shdr> shdrs(eh.e_shnum);
    for (unsigned i = 0; i < eh.e_shnum; ++i)
        if (!r.get(eh.e_shoff + uint64_t{i} * eh.e_shentsize, shdrs[i])) {
            error = "bad section header";
            return false;
        }
    const uint64_t names = eh.e_shstrndx < shdrs.size() ? shdrs[eh.e_shstrndx].sh_offset : 0;
    for (const auto &sh : shdrs)
        img.sections.push_back({r.string_at(names + sh.sh_name), sh.sh_type, sh.sh_flags, sh.sh_offset, sh.sh_size});

    for (const auto &sh : shdrs) {
        if (sh.sh_type == SHT_DYNAMIC) {
            // For the dynamic section, as for the symbol table below, sh_link is the index of the
            // string table its names are in.
            const uint64_t strtab = sh.sh_link < shdrs.size() ? shdrs[sh.sh_link].sh_offset : 0;
            for (uint64_t off = sh.sh_offset; off + sizeof(typename E::Dyn) <= sh.sh_offset + sh.sh_size;
                 off += sizeof(typename E::Dyn)) {
                typename E::Dyn d;
                r.get(off, d);
                // The section can have spare entries after the terminator, which are not part of
                // the table.
                if (d.d_tag == DT_NULL)
                    break;
                // A multimap, because DT_NEEDED may occur many times. For the string tags the
                // stored value is the offset in the string table; the text goes to needed and
                // soname.
                img.dynamic.emplace(static_cast<int64_t>(d.d_tag), static_cast<uint64_t>(d.d_un.d_val));
                if (d.d_tag == DT_NEEDED)
                    img.needed.push_back(r.string_at(strtab + d.d_un.d_val));
                if (d.d_tag == DT_SONAME)
                    img.soname = r.string_at(strtab + d.d_un.d_val);
            }
        } else if (sh.sh_type == SHT_DYNSYM) {
            const uint64_t strtab = sh.sh_link < shdrs.size() ? shdrs[sh.sh_link].sh_offset : 0;
            // Entry 0 is the null symbol.
            for (uint64_t off = sh.sh_offset + sizeof(typename E::Sym);
                 off + sizeof(typename E::Sym) <= sh.sh_offset + sh.sh_size; off += sizeof(typename E::Sym)) {
                typename E::Sym s;
                r.get(off, s);
                ElfSymbol sym;
                sym.name = r.string_at(strtab + s.st_name);
                // st_info packs the binding in the high four bits and the type in the low four:
                // 0x12 is binding 1 (global), type 2 (function).
                sym.type = s.st_info & 0xF;
                sym.binding = s.st_info >> 4;
                sym.visibility = s.st_other & 0x3;
                // An undefined section index marks a symbol that the object imports rather than
                // provides.
                sym.defined = s.st_shndx != SHN_UNDEF;
                img.dynamic_symbols.push_back(sym);
            }
        } else if (sh.sh_type == SHT_ARM_ATTRIBUTES && eh.e_machine == EM_ARM) {
            if (sh.sh_offset + sh.sh_size <= r.size())
                read_arm_attributes(r.data() + sh.sh_offset, r.data() + sh.sh_offset + sh.sh_size,
                                    img.arm_attributes);
        }
    }
    return true;
}

} // namespace

bool ElfImage::has_segment(uint32_t type) const { return segment(type) != nullptr; }

// Gives the first segment of that type, though a file may have more, as with PT_LOAD. The pointer
// is into the image and ends with it; null means none.
const ElfSegment *ElfImage::segment(uint32_t type) const
{
    for (const ElfSegment &s : segments)
        if (s.type == type)
            return &s;
    return nullptr;
}

const ElfSection *ElfImage::section(const std::string &name) const
{
    for (const ElfSection &s : sections)
        if (s.name == name)
            return &s;
    return nullptr;
}

LoadedFootprint ElfImage::footprint() const
{
    LoadedFootprint f;
    for (const ElfSection &s : sections) {
        // Sections without SHF_ALLOC, such as debug data, take no memory when loaded.
        if (!(s.flags & SHF_ALLOC))
            continue;
        // Tested ahead of SHF_WRITE, as .bss is writable too and would otherwise count as data.
        if (s.type == SHT_NOBITS)
            f.bss += s.size;
        else if (s.flags & SHF_WRITE)
            f.data += s.size;
        else
            f.text += s.size;
    }
    return f;
}

uint64_t ElfImage::dynamic_value(int64_t tag) const
{
    // An absent tag gives 0, the same as a tag whose value is 0; has_dynamic tells them apart.
    const auto it = dynamic.find(tag);
    return it == dynamic.end() ? 0 : it->second;
}

bool read_elf(const std::string &path, ElfImage &image, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The size is checked first so that the magic, class and byte order can be read from the 16
    // identification bytes.
    if (bytes.size() < EI_NIDENT || std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
        error = path + " is not ELF";
        return false;
    }
    if (bytes[EI_DATA] != ELFDATA2LSB) {
        error = path + " is not little-endian";
        return false;
    }
    // Clears what an earlier read left. The failures above return before this, so they leave the
    // caller's image as it was.
    image = ElfImage{};
    const Reader reader(bytes);
    image.elf32 = bytes[EI_CLASS] == ELFCLASS32;
    return image.elf32 ? parse<Elf32Types>(reader, image, error) : parse<Elf64Types>(reader, image, error);
}
