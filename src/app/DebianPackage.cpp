/*
 * Takes a .deb held in memory apart layer by layer: ar members are read one after the other
 * through a moving offset, the second is unpacked as its name demands, the tar inside is searched
 * for the control file, and that text is scanned for one field. An empty optional from a step ends
 * the run, so version() goes on only with data the step before accepted. The helpers keep no state
 * between calls; only the two readMember calls depend on their order, because they share the
 * offset.
 */
#include "app/DebianPackage.h"

#include <QByteArray>
#include <QList>

#include <lzma.h>
#include <zlib.h>

#include <climits>

namespace {

constexpr QByteArrayView kArMagic = "!<arch>\n";
// The fields used here are the name in bytes 0-15, the decimal size in 48-57 and the two-byte end
// mark in 58-59.
constexpr qsizetype kArHeader = 60;
constexpr qsizetype kTarBlock = 512;
// Output grows by this much per round, and the cap is tested before each round.
constexpr qsizetype kChunk = 64 * 1024;
// Bounds the decoder's own working memory, which the cap on the output does not cover.
constexpr uint64_t kXzMemoryLimit = 64 * 1024 * 1024;

struct Member
{
    // The name is a copy, but the data is a view into the archive, whose bytes must outlive the
    // member.
    QByteArray name;
    QByteArrayView data;
};

// One member of the ar archive at `offset`, which moves past it (members start at even offsets).
std::optional<Member> readMember(QByteArrayView archive, qsizetype &offset)
{
    // After an odd-sized last member the offset can lie one past the end; the difference is then
    // -1 and this test still ends the read.
    if (archive.size() - offset < kArHeader)
        return std::nullopt;
    const QByteArrayView header = archive.sliced(offset, kArHeader);
    if (header.sliced(58, 2) != "`\n")
        return std::nullopt;
    bool ok = false;
    const QByteArray sizeText = header.sliced(48, 10).toByteArray().trimmed();
    const qlonglong size = sizeText.toLongLong(&ok, 10);
    // The size is compared with the bytes left after the header, which also keeps the slice and
    // the new offset below within range.
    if (!ok || size < 0 || size > archive.size() - offset - kArHeader)
        return std::nullopt;
    Member member;
    member.name = header.first(16).toByteArray().trimmed();
    if (member.name.endsWith('/')) // GNU ar ends names with a slash
        member.name.chop(1);
    member.data = archive.sliced(offset + kArHeader, qsizetype(size));
    // A member of 5 bytes at offset 8 ends at 73, so the padding byte brings the next one to 74.
    offset += kArHeader + qsizetype(size) + (size % 2);
    return member;
}

std::optional<QByteArray> gunzip(QByteArrayView input)
{
    z_stream stream{};
    // Adding 16 makes zlib expect a gzip header and trailer instead of its own wrapper.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK)
        return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.data()));
    stream.avail_in = uInt(std::min<qsizetype>(input.size(), UINT_MAX));
    int result = Z_OK;
    while (result == Z_OK) {
        if (out.size() >= DebianPackage::kMaxControlBytes) {
            result = Z_MEM_ERROR;
            break;
        }
        const qsizetype before = out.size();
        out.resize(before + kChunk);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + before);
        stream.avail_out = uInt(kChunk);
        result = inflate(&stream, Z_NO_FLUSH);
        // Cuts off the part inflate left unused, so the next round appends right behind the real
        // data.
        out.resize(out.size() - qsizetype(stream.avail_out));
        // The result stays Z_BUF_ERROR here, so the check after the loop rejects the truncated
        // stream.
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break; // cut short
        if (result == Z_BUF_ERROR)
            result = Z_OK;
    }
    inflateEnd(&stream);
    // Only a stream that reached its end counts; partial output is dropped even if it already
    // holds the control file.
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> unxz(QByteArrayView input)
{
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&stream, kXzMemoryLimit, 0) != LZMA_OK)
        return std::nullopt;
    QByteArray out;
    stream.next_in = reinterpret_cast<const uint8_t *>(input.data());
    stream.avail_in = size_t(input.size());
    lzma_ret result = LZMA_OK;
    while (result == LZMA_OK) {
        if (out.size() >= DebianPackage::kMaxControlBytes) {
            result = LZMA_MEMLIMIT_ERROR;
            break;
        }
        const qsizetype before = out.size();
        out.resize(before + kChunk);
        stream.next_out = reinterpret_cast<uint8_t *>(out.data() + before);
        stream.avail_out = size_t(kChunk);
        // Once the input is used up, LZMA_FINISH says that no more will come; a truncated stream
        // then stops making progress and ends the loop with an error.
        result = lzma_code(&stream, stream.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        out.resize(out.size() - qsizetype(stream.avail_out));
    }
    lzma_end(&stream);
    if (result != LZMA_STREAM_END)
        return std::nullopt;
    return out;
}

// Reads a tar number: "00000001750" gives 1000, and a field of padding alone gives 0. Values above
// the cap are refused, which makes the caller give up on the whole tar.
std::optional<qsizetype> octal(QByteArrayView field)
{
    // Base-256 sizes (high bit set) are for files far larger than a control file.
    const QByteArray text = field.toByteArray().replace('\0', ' ').trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok, 8);
    if (!ok || value < 0 || value > DebianPackage::kMaxControlBytes)
        return std::nullopt;
    return qsizetype(value);
}

// A tar text field that fills its whole width has no closing NUL and is taken in full.
QByteArray cString(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    return (end < 0 ? field : field.first(end)).toByteArray();
}

// The path a pax extended header gives the entry after it, if it gives one.
QByteArray paxPath(QByteArrayView records)
{
    QByteArray path;
    qsizetype at = 0;
    // A record's length counts its own digits, the space and the newline. "16 path=control" plus
    // newline is 16 bytes: 13 remain after the digits and space, and dropping "path=" and the
    // newline leaves the 7 of "control". A later path replaces an earlier one.
    while (at < records.size()) {
        const qsizetype space = records.indexOf(' ', at);
        if (space < 0)
            break;
        bool ok = false;
        const qlonglong length = records.sliced(at, space - at).toByteArray().toLongLong(&ok);
        // A length must exceed its own digit count, or the slice below would get a negative size.
        // A malformed record ends the scan but keeps a path already found.
        if (!ok || length <= space - at || length > records.size() - at)
            break;
        const QByteArrayView record = records.sliced(space + 1, length - (space - at) - 1);
        if (record.startsWith("path=") && record.endsWith('\n'))
            path = record.sliced(5, record.size() - 6).toByteArray();
        at += length;
    }
    return path;
}

std::optional<QByteArray> controlFile(QByteArrayView tar)
{
    QByteArray longName;
    for (qsizetype at = 0; tar.size() - at >= kTarBlock;) {
        const QByteArrayView header = tar.sliced(at, kTarBlock);
        if (header.count('\0') == kTarBlock)
            return std::nullopt; // the end blocks
        const std::optional<qsizetype> size = octal(header.sliced(124, 12));
        const qsizetype dataStart = at + kTarBlock;
        if (!size || *size > tar.size() - dataStart)
            return std::nullopt;
        const QByteArrayView data = tar.sliced(dataStart, *size);
        // Data is padded to whole blocks, so 700 bytes advance by 1024. Moving on before the type
        // is looked at lets the continue below reach the next header.
        at = dataStart + (*size + kTarBlock - 1) / kTarBlock * kTarBlock;

        const char type = header.at(156);
        // These two types are not files themselves: their data names the entry that follows.
        if (type == 'x' || type == 'L') {
            longName = type == 'x' ? paxPath(data) : cString(data);
            continue;
        }
        // A long name holds for one entry only, so it is cleared even if that entry is not the one
        // sought.
        QByteArray name = longName;
        longName.clear();
        if (name.isEmpty()) {
            name = cString(header.first(100));
            const QByteArray prefix = cString(header.sliced(345, 155));
            if (header.sliced(257, 5) == "ustar" && !prefix.isEmpty())
                name = prefix + '/' + name;
        }
        if (name.startsWith("./"))
            name.remove(0, 2);
        // Old archives mark a regular file with a NUL instead of '0'; a directory or link called
        // "control" is passed over.
        if (name == "control" && (type == '0' || type == '\0'))
            return data.toByteArray();
    }
    return std::nullopt;
}

// The field of the control file's first paragraph; names are matched without regard to case.
std::optional<QString> field(const QByteArray &control, QByteArrayView name)
{
    for (const QByteArray &line : control.split('\n')) {
        if (line.trimmed().isEmpty())
            break;
        // Continuation lines belong to the field above, and a colon in them must not pass for a
        // field name.
        if (line.startsWith(' ') || line.startsWith('\t'))
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.first(colon).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        // The first match decides: an empty value gives none, without looking for a second field
        // of that name.
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> DebianPackage::version(QByteArrayView package)
{
    if (!package.startsWith(kArMagic))
        return std::nullopt;
    qsizetype offset = kArMagic.size();
    // As dpkg reads it: "debian-binary" with format 2.x first, the control member next.
    const std::optional<Member> format = readMember(package, offset);
    if (!format || format->name != "debian-binary" || !format->data.startsWith("2."))
        return std::nullopt;
    const std::optional<Member> control = readMember(package, offset);
    if (!control)
        return std::nullopt;
    std::optional<QByteArray> tar;
    if (control->name == "control.tar")
        tar = control->data.toByteArray();
    else if (control->name == "control.tar.gz")
        tar = gunzip(control->data);
    else if (control->name == "control.tar.xz")
        tar = unxz(control->data);
    // Still empty when unpacking failed or the member has a name not handled above.
    if (!tar)
        return std::nullopt;
    const std::optional<QByteArray> file = controlFile(*tar);
    if (!file)
        return std::nullopt;
    return field(*file, "Version");
}
