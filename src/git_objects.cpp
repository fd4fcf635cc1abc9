// The git object reader (see git_objects.hpp). Every offset, size and count
// read from the repository is checked before it is used: a damaged or
// foreign store gives "not found" or "unreadable" and the caller goes on
// without a base. Files are opened read only and never written.
#include "git_objects.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "binary_patch.hpp"
#include "git_blob_hash.hpp"

namespace {

constexpr std::size_t hash_bytes = 20;
constexpr std::size_t hash_hex = 40;
// Longer chains than git itself makes (its repack caps --depth at 4095)
// mean a loop of reference deltas or a damaged pack.
constexpr int longest_delta_chain = 5000;
// Alternates of alternates, as deep as git follows them.
constexpr int deepest_alternates = 5;
// deflate expands at most about 1032 times: a stated size beyond that for
// the bytes left cannot be true, and is not allocated for.
constexpr std::uint64_t inflate_ratio = 1100;

// The values match the three type bits of a pack entry. 1 to 4 are whole objects, 6 and 7 are
// deltas; read_entry_header refuses 0 and 5.
enum pack_type { OBJ_COMMIT = 1, OBJ_TREE = 2, OBJ_BLOB = 3, OBJ_TAG = 4, OBJ_OFS_DELTA = 6, OBJ_REF_DELTA = 7 };

// All or nothing: a range that leaves the source fails before anything is read. The bound is a
// subtraction because offset + length could wrap around. pread may return less than asked, hence
// the loop, and it leaves the descriptor's own position alone.
bool read_at(const byte_source& s, std::uint64_t offset, void* buffer, std::size_t length) {
  if (offset > s.size || length > s.size - offset) return false;
  if (s.data) {
    std::memcpy(buffer, s.data + offset, length);
    return true;
  }
  auto* out = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    ssize_t got = pread(s.fd, out, length, static_cast<off_t>(offset));
    if (got <= 0) return false;
    out += got;
    offset += static_cast<std::uint64_t>(got);
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

std::uint32_t big_endian_32(const unsigned char* p) {
  // Each byte is widened first: as an int, a top byte of 128 or more shifted by 24 would reach the
  // sign bit.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool read_32(const byte_source& s, std::uint64_t offset, std::uint32_t& value) {
  unsigned char b[4];
  if (!read_at(s, offset, b, 4)) return false;
  value = big_endian_32(b);
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Callers use this before decoding digits, so that hex_value cannot hand them -1 afterwards. Empty
// text and more than 40 digits are refused too.
bool is_hex_prefix(const std::string& s) {
  if (s.empty() || s.size() > hash_hex) return false;
  for (char c : s)
    if (hex_value(c) < 0) return false;
  return true;
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Whether the 20 hash bytes start with the hex prefix.
bool bytes_have_prefix(const unsigned char* bytes, const std::string& prefix) {
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Even digits are the high half of a byte: for "abc", a is compared with the top of bytes[0],
    // b with its low half, c with the top of bytes[1].
    int nibble = i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 15;
    if (nibble != hex_value(prefix[i])) return false;
  }
  return true;
}

// Inflates the zlib stream starting at offset into out, at most limit bytes
// (more is an error). Data may follow the stream, as in a pack.
bool inflate_at(const byte_source& s, std::uint64_t offset, std::uint64_t limit, std::string& out) {
  out.clear();
  if (offset > s.size) return false;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return false;
  unsigned char input[65536];
  std::uint64_t position = offset;
  // The buffer starts at 64 KiB or less and doubles as data really arrives, so an overstated limit
  // does not cost its full size up front.
  std::size_t capacity = static_cast<std::size_t>(limit < 65536 ? limit : 65536);
  out.resize(capacity);
  std::size_t produced = 0;
  unsigned char spare;  // one byte past the limit tells a longer stream
  int result = Z_OK;
  bool ok = false;
  for (;;) {
    if (stream.avail_in == 0) {
      std::uint64_t left = s.size - position;
      std::size_t take = static_cast<std::size_t>(left < sizeof input ? left : sizeof input);
      // No input left before the stream's end means a cut-off stream: ok stays false.
      if (take == 0 || !read_at(s, position, input, take)) break;
      position += take;
      stream.next_in = input;
      stream.avail_in = static_cast<uInt>(take);
    }
    // With a limit of 100000 the capacity goes from 65536 to 100000, as the doubled 131072 is
    // clamped.
    if (produced == capacity && capacity < limit) {
      std::uint64_t grown = std::uint64_t{capacity} * 2;
      capacity = static_cast<std::size_t>(grown > limit ? limit : grown);
      out.resize(capacity);
    }
    // A full buffer at the limit may still belong to a valid stream whose end has not been
    // consumed yet. inflate then gets one spare byte of room: writing nothing there is fine,
    // writing to it means the stream is too long. A limit of 0 works the same way from the first
    // round.
    const bool into_spare = produced == capacity;
    const std::size_t room = into_spare ? 1 : capacity - produced;
    // Worked out anew each round, since resize may have moved the buffer.
    stream.next_out = into_spare ? &spare : reinterpret_cast<unsigned char*>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(room < UINT_MAX ? room : UINT_MAX);
    const uInt out_before = stream.avail_out;
    result = inflate(&stream, Z_NO_FLUSH);
    const std::size_t written = out_before - stream.avail_out;
    if (into_spare && written > 0) break;
    produced += written;
    if (result == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) break;
    // Z_BUF_ERROR means no progress was possible. With the input used up the next round refills
    // it; with input still waiting, another round would change nothing and the loop would not end.
    if (result == Z_BUF_ERROR && written == 0 && stream.avail_in != 0) break;
  }
  inflateEnd(&stream);
  if (!ok) return false;
  out.resize(produced);
  return true;
}

// A stated size that the bytes left after offset could never inflate to.
bool size_unbelievable(const byte_source& s, std::uint64_t offset, std::uint64_t size) {
  const std::uint64_t left = offset < s.size ? s.size - offset : 0;
  // With 100 bytes left the largest size believed is 100 * 1100 + 64 = 110064. The first test also
  // keeps the size within what size_t can hold.
  return size > SIZE_MAX / 2 || size > left * inflate_ratio + 64;
}

// ---- pack objects

struct entry_header {
  int type = 0;
  // The inflated length of this entry's own stream: for a delta that is the length of the delta,
  // not of the object it builds.
  std::uint64_t size = 0;
  std::uint64_t data = 0;         // where its zlib stream starts
  std::uint64_t base_offset = 0;  // offset delta: its base's offset
  // Filled for OBJ_REF_DELTA alone, as base_offset is for OBJ_OFS_DELTA. read_pack_object reuses
  // one header along a chain, so look at type before using either.
  unsigned char base_hash[hash_bytes] = {};
};

bool read_entry_header(const pack_index& index, std::uint64_t offset, entry_header& h) {
  const byte_source& pack = index.pack;
  // Entries lie between the 12-byte pack header and the 20-byte trailing checksum. The size is
  // tested before the subtraction, which would otherwise wrap.
  if (offset < 12 || pack.size < hash_bytes || offset >= pack.size - hash_bytes) return false;
  // Enough for the longest header accepted here: at most 9 bytes of type and size, then a 20-byte
  // base hash or at most 9 bytes of distance.
  unsigned char b[32];
  const std::uint64_t left = pack.size - offset;
  const std::size_t have = static_cast<std::size_t>(left < sizeof b ? left : sizeof b);
  if (!read_at(pack, offset, b, have)) return false;
  std::size_t i = 0;
  unsigned char c = b[i++];
  // The first byte holds a continuation bit, three type bits and the low four size bits; later
  // bytes add seven bits each, lowest first. For b5 0a the type is 3 and the size is 5 + (10 << 4)
  // = 165.
  h.type = (c >> 4) & 7;
  h.size = c & 15;
  for (int shift = 4; c & 0x80; shift += 7) {
    // The last shift let through is 53, so the size stays below 2^60 and no bits are lost.
    if (i >= have || shift > 57) return false;
    c = b[i++];
    h.size |= std::uint64_t{c & 0x7fu} << shift;
  }
  if (h.type == OBJ_OFS_DELTA) {
    if (i >= have) return false;
    c = b[i++];
    std::uint64_t back = c & 0x7f;
    while (c & 0x80) {
      if (i >= have || back >= (std::uint64_t{1} << 56)) return false;
      c = b[i++];
      // Here the high bits come first, and the added one makes each longer form start where the
      // shorter ends: 80 00 gives 128, 81 00 gives (1 + 1) << 7 = 256.
      back = ((back + 1) << 7) | (c & 0x7f);
    }
    // A distance of 0 would make the entry its own base, and one beyond offset would wrap. Offset
    // deltas therefore lead strictly backwards in the pack.
    if (back == 0 || back > offset) return false;
    h.base_offset = offset - back;
  } else if (h.type == OBJ_REF_DELTA) {
    if (i + hash_bytes > have) return false;
    std::memcpy(h.base_hash, b + i, hash_bytes);
    i += hash_bytes;
  } else if (h.type < OBJ_COMMIT || h.type > OBJ_TAG) {
    return false;
  }
  h.data = offset + i;
  return !size_unbelievable(pack, h.data, h.size);
}

bool read_index_hash(const pack_index& index, std::uint32_t position, unsigned char* entry) {
  // The sorted hashes start after the 8-byte head and the 1024-byte fanout table: position 3 is at
  // 1032 + 60 = 1092.
  return read_at(index.idx, 1032 + std::uint64_t{position} * hash_bytes, entry, hash_bytes);
}

// The first position in hash's fanout range whose hash is not below it;
// false when the index cannot be read.
bool lower_bound_position(const pack_index& index, const unsigned char* hash, std::uint32_t& position) {
  // fanout[b] counts the hashes whose first byte is at most b. With fanout[1] = 5 and fanout[2] =
  // 9, hashes starting with 02 are at positions 5 to 8; a result of 9 then means that none is at
  // or above the hash.
  std::uint32_t lo = hash[0] == 0 ? 0 : index.fanout[hash[0] - 1], hi = index.fanout[hash[0]];
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    unsigned char entry[hash_bytes];
    if (!read_index_hash(index, mid, entry)) return false;
    if (std::memcmp(entry, hash, hash_bytes) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  position = lo;
  return true;
}

// Position of the exact hash in the index, or -1.
std::int64_t index_position(const pack_index& index, const unsigned char* hash) {
  std::uint32_t position;
  unsigned char entry[hash_bytes];
  // The tests depend on their order: position is set by the first, and the second keeps an
  // end-of-range position from being read as a match.
  if (!lower_bound_position(index, hash, position) || position >= index.fanout[hash[0]] ||
      !read_index_hash(index, position, entry) || std::memcmp(entry, hash, hash_bytes) != 0)
    return -1;
  return position;
}

bool object_offset(const pack_index& index, std::uint32_t position, std::uint64_t& offset) {
  const std::uint64_t n = index.count;
  std::uint32_t small;
  // The hashes (20 bytes each) and checksums (4 each) of all n objects come before the 4-byte
  // offsets. With n = 10, position 3 is read at 1032 + 240 + 12 = 1284.
  if (!read_32(index.idx, 1032 + n * 24 + std::uint64_t{position} * 4, small)) return false;
  // A clear top bit means the low 31 bits are the pack offset itself; a set one means they number
  // an entry in the table of 8-byte offsets.
  if (!(small & 0x80000000u)) {
    offset = small;
    return true;
  }
  unsigned char b[8];
  const std::uint64_t large_table = 1032 + n * 28;
  // open_pack_index has made sure that the index is at least as long as its fixed tables and
  // checksums, so the size subtraction below cannot wrap.
  const std::uint64_t at = large_table + std::uint64_t{small & 0x7fffffffu} * 8;
  // The large offsets end where the two trailing checksums start.
  if (at + 8 > index.idx.size - 2 * hash_bytes || !read_at(index.idx, at, b, 8)) return false;
  offset = (std::uint64_t{big_endian_32(b)} << 32) | big_endian_32(b + 4);
  return true;
}

// The object at offset with its delta chain applied; type is the chain's
// base type.
bool read_pack_object(const pack_index& index, std::uint64_t offset, int& type, std::string& content) {
  // Collected from the wanted object down to its base, and so applied from the back. If A is a
  // delta on B and B on C, this holds A, B while content starts as C.
  std::vector<std::string> deltas;
  entry_header h;
  for (int depth = 0;; ++depth) {
    // Offset deltas run out by themselves, but a reference delta may name an entry already
    // visited; the depth limit ends such a loop.
    if (depth > longest_delta_chain || !read_entry_header(index, offset, h)) return false;
    if (h.type != OBJ_OFS_DELTA && h.type != OBJ_REF_DELTA) break;
    std::string delta;
    if (!inflate_at(index.pack, h.data, h.size, delta) || delta.size() != h.size) return false;
    deltas.push_back(std::move(delta));
    if (h.type == OBJ_OFS_DELTA) {
      offset = h.base_offset;
    } else {
      // The base is searched for in this same pack's index; a base stored elsewhere makes the read
      // fail.
      const std::int64_t position = index_position(index, h.base_hash);
      if (position < 0 || !object_offset(index, static_cast<std::uint32_t>(position), offset)) return false;
    }
  }
  type = h.type;
  if (!inflate_at(index.pack, h.data, h.size, content) || content.size() != h.size) return false;
  std::string next;
  for (auto d = deltas.rbegin(); d != deltas.rend(); ++d) {
    if (apply_git_delta(content.data(), content.size(), d->data(), d->size(), next) != BINARY_OK) return false;
    // The result becomes the source of the next delta, and the old source's buffer is handed on as
    // the next output.
    content.swap(next);
    // A delta already applied is let go at once, so a long chain does not hold them all until the
    // end.
    d->clear();
    d->shrink_to_fit();
  }
  return true;
}

// ---- files

std::string read_small_file(const std::string& name, std::size_t cap) {
  // Empty is the answer for a file that cannot be opened, is not regular or exceeds cap, so
  // callers treat these like an absent or empty file.
  std::string out;
  // (A FIFO or device in a repository is no file of it: never waited on.)
  int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return out;
  struct stat st;
  // Asked of the open descriptor rather than the name, so the answer is about the very file that
  // is read next.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return out;
  }
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
    // Too long gives nothing at all: a cut-off path or object could be taken for a whole one.
    if (out.size() > cap) {
      out.clear();
      break;
    }
  }
  close(fd);
  return out;
}

bool is_directory(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& dir, const std::string& name) {
  // An absolute name replaces dir. "commondir", "gitdir: " and alternates lines may hold either
  // kind, and all of them pass through here.
  if (name.empty() || name[0] == '/' || dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string first_line(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  return line;
}

// A git directory's objects: a linked work tree's git directory names the
// shared one in "commondir".
std::string objects_of_git_dir(const std::string& git_dir) {
  std::string common = git_dir;
  const std::string named = first_line(read_small_file(join(git_dir, "commondir"), 4096));
  // A relative name counts from the git directory: "../.." in repo/.git/worktrees/linked leads
  // back to repo/.git.
  if (!named.empty()) common = join(git_dir, named);
  return join(common, "objects");
}

void add_with_alternates(const std::string& objects, int depth, std::vector<std::string>& out) {
  // Resolved names make one store reached by two paths compare equal, so duplicates are dropped
  // and alternates that name each other come to an end.
  char* real = realpath(objects.c_str(), nullptr);
  if (!real) return;
  std::string resolved = real;
  std::free(real);
  for (const std::string& known : out)
    if (known == resolved) return;
  if (!is_directory(resolved)) return;
  // Added before its own alternates are followed, so out is also the search order: the
  // repository's own objects come first.
  out.push_back(resolved);
  // The starting directory has depth 0; one at depth 5 is still added, but its list is not read.
  if (depth >= deepest_alternates) return;
  const std::string list = read_small_file(join(resolved, "info/alternates"), 1 << 20);
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Quoted names are not understood; a line of those is left out.
    if (line.empty() || line[0] == '#' || line[0] == '"') continue;
    add_with_alternates(join(resolved, line), depth + 1, out);
  }
}

// The git directory a ".git" entry in dir stands for, or "".
std::string git_dir_at(const std::string& dir) {
  const std::string dot_git = join(dir, ".git");
  struct stat st;
  if (stat(dot_git.c_str(), &st) != 0) return "";
  if (S_ISDIR(st.st_mode)) return dot_git;
  if (!S_ISREG(st.st_mode)) return "";
  const std::string line = first_line(read_small_file(dot_git, 4096));
  // "gitdir: " is 8 characters; a line with nothing after it names no directory.
  if (line.compare(0, 8, "gitdir: ") != 0 || line.size() == 8) return "";
  return join(dir, line.substr(8));
}

void loose_hashes_with_prefix(const std::string& objects, const std::string& prefix, std::set<std::string>& found) {
  // The first two digits of a hash name the subdirectory and the other 38 the file. The prefix
  // needs at least two digits, as substr(2) throws on less; find_git_blob asks for four.
  const std::string dir = join(objects, prefix.substr(0, 2));
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string rest = prefix.substr(2);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // The length and digit tests also skip ".", ".." and other files that are not named like
    // objects.
    if (name.size() != hash_hex - 2 || !is_hex_prefix(name)) continue;
    if (name.compare(0, rest.size(), rest) == 0) found.insert(lower(prefix.substr(0, 2) + name));
    // Two different hashes already prove the prefix ambiguous. found is shared between
    // directories, and being a set it counts an object stored twice once.
    if (found.size() > 1) break;
  }
  closedir(d);
}

// An open pack and its index, closed when it goes.
struct open_pack {
  int idx_fd = -1;
  int pack_fd = -1;
  // Its byte sources hold the same descriptor numbers without owning them, so the index must not
  // be used after this struct is gone.
  pack_index index;
  bool usable = false;
  open_pack() = default;
  // A copy would close the same descriptors a second time.
  open_pack(const open_pack&) = delete;
  open_pack& operator=(const open_pack&) = delete;
  ~open_pack() {
    if (idx_fd >= 0) close(idx_fd);
    if (pack_fd >= 0) close(pack_fd);
  }
};

// A result whose fd is still -1 tells the caller that there is no regular file to read.
byte_source source_of(int fd) {
  byte_source s;
  struct stat st;
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    s.fd = fd;
    s.size = static_cast<std::uint64_t>(st.st_size);
  }
  return s;
}

void open_pack_pair(const std::string& idx_name, open_pack& p) {
  // Drops the four characters of ".idx"; pack_index_names returns names with that ending.
  const std::string pack_name = idx_name.substr(0, idx_name.size() - 4) + ".pack";
  // Both descriptors go straight into p, so its destructor closes them even if the pair turns out
  // unusable.
  p.idx_fd = open(idx_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  p.pack_fd = open(pack_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  const byte_source idx = source_of(p.idx_fd), pack = source_of(p.pack_fd);
  p.usable = idx.fd >= 0 && pack.fd >= 0 && open_pack_index(idx, pack, p.index);
}

std::vector<std::string> pack_index_names(const std::string& objects) {
  std::vector<std::string> names;
  const std::string dir = join(objects, "pack");
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    // "pack-" and ".idx" make 9 characters, so at least one must stand between them.
    if (name.size() > 9 && name.compare(0, 5, "pack-") == 0 && name.compare(name.size() - 4, 4, ".idx") == 0)
      names.push_back(join(dir, name));
  }
  closedir(d);
  return names;
}

}  // namespace

bool open_pack_index(const byte_source& idx, const byte_source& pack, pack_index& out) {
  // The sources are filled in at the very end, so after a failure out has no data to read from,
  // though its fanout may be partly set.
  out = pack_index{};
  unsigned char head[8];
  if (!read_at(idx, 0, head, 8) || std::memcmp(head, "\377tOc", 4) != 0 || big_endian_32(head + 4) != 2)
    return false;
  unsigned char table[1024];
  if (!read_at(idx, 8, table, sizeof table)) return false;
  for (int i = 0; i < 256; ++i) {
    out.fanout[i] = big_endian_32(table + 4 * i);
    // Counts that never fall, with the last as the total, keep every range taken from the table in
    // order and within count.
    if (i > 0 && out.fanout[i] < out.fanout[i - 1]) return false;
  }
  out.count = out.fanout[255];
  // Each object takes 20 + 4 + 4 = 28 bytes. Ten objects need 1032 + 280 + 40 = 1352 bytes, and
  // whatever exceeds that must be whole 8-byte large offsets.
  const std::uint64_t fixed = 1032 + std::uint64_t{out.count} * 28 + 2 * hash_bytes;
  if (idx.size < fixed || (idx.size - fixed) % 8 != 0) return false;
  unsigned char pack_head[12];
  if (!read_at(pack, 0, pack_head, 12) || std::memcmp(pack_head, "PACK", 4) != 0) return false;
  const std::uint32_t version = big_endian_32(pack_head + 4);
  // An equal object count is a cheap sign that index and pack belong together; the checksums are
  // not compared here.
  if ((version != 2 && version != 3) || big_endian_32(pack_head + 8) != out.count) return false;
  if (pack.size < 12 + hash_bytes) return false;
  out.idx = idx;
  out.pack = pack;
  return true;
}

std::vector<std::string> pack_hashes_with_prefix(const pack_index& index, const std::string& prefix,
                                                 std::size_t limit) {
  std::vector<std::string> out;
  // Two digits fix the first hash byte, so all matches lie in a single fanout range.
  if (!is_hex_prefix(prefix) || prefix.size() < 2) return out;
  // The prefix filled up with zeros is the lowest hash it can begin: "abc" becomes ab c0 00 and so
  // on. The matches follow from there without gaps, so the first hash that does not match ends the
  // loop.
  unsigned char low[hash_bytes] = {};
  for (std::size_t i = 0; i < prefix.size(); ++i)
    low[i / 2] = static_cast<unsigned char>(low[i / 2] | (hex_value(prefix[i]) << (i % 2 == 0 ? 4 : 0)));
  std::uint32_t lo;
  if (!lower_bound_position(index, low, lo)) return out;
  for (std::uint32_t i = lo; i < index.fanout[low[0]] && out.size() < limit; ++i) {
    unsigned char entry[hash_bytes];
    if (!read_index_hash(index, i, entry) || !bytes_have_prefix(entry, prefix))
      break;
    out.push_back(object_name_hex(entry));
  }
  return out;
}

git_lookup read_packed_blob(const pack_index& index, const std::string& full_hash, std::string& content) {
  content.clear();
  if (full_hash.size() != hash_hex || !is_hex_prefix(full_hash)) return git_lookup::missing;
  unsigned char hash[hash_bytes];
  for (std::size_t i = 0; i < hash_bytes; ++i)
    hash[i] = static_cast<unsigned char>(hex_value(full_hash[2 * i]) << 4 | hex_value(full_hash[2 * i + 1]));
  const std::int64_t position = index_position(index, hash);
  if (position < 0) return git_lookup::missing;
  std::uint64_t offset;
  int type = 0;
  // From here on the hash is known to be in the index, so a failure is unreadable, not missing.
  // Hashing the finished content catches damage that still inflates and a wrong base alike.
  if (!object_offset(index, static_cast<std::uint32_t>(position), offset) ||
      !read_pack_object(index, offset, type, content) || type != OBJ_BLOB ||
      git_blob_hash(content.data(), content.size()) != lower(full_hash)) {
    content.clear();
    return git_lookup::unreadable;
  }
  return git_lookup::found;
}

git_lookup read_loose_blob(const std::string& file_bytes, const std::string& full_hash, std::string& content) {
  content.clear();
  byte_source s;
  // Points into file_bytes without copying; s is used within this call alone.
  s.data = reinterpret_cast<const unsigned char*>(file_bytes.data());
  s.size = file_bytes.size();
  std::string whole;
  if (!inflate_at(s, 0, s.size * inflate_ratio + 64, whole)) return git_lookup::unreadable;
  const std::size_t nul = whole.find('\0');
  if (nul == std::string::npos || whole.compare(0, 5, "blob ") != 0) return git_lookup::unreadable;
  const std::string size_text = whole.substr(5, nul - 5);
  // Nineteen digits always fit in 64 bits, so the sum below cannot overflow. A lone "0" is allowed
  // for an empty blob.
  if (size_text.empty() || size_text.size() > 19 || (size_text.size() > 1 && size_text[0] == '0'))
    return git_lookup::unreadable;
  std::uint64_t size = 0;
  for (char c : size_text) {
    if (c < '0' || c > '9') return git_lookup::unreadable;
    size = size * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // For "blob 3", a zero byte and "abc", whole has 10 bytes and nul is 6: 10 - 6 - 1 = 3 agrees
  // with the stated size.
  if (size != whole.size() - nul - 1) return git_lookup::unreadable;
  content = whole.substr(nul + 1);
  if (git_blob_hash(content.data(), content.size()) != lower(full_hash)) {
    content.clear();
    return git_lookup::unreadable;
  }
  return git_lookup::found;
}

std::vector<std::string> git_object_directories(const char* file_name) {
  std::vector<std::string> out;
  std::string git_dir;
  // An empty GIT_DIR counts as unset.
  if (const char* env = std::getenv("GIT_DIR"); env && *env) {
    git_dir = env;
  } else {
    // From the file's directory up to the directory being patched, no further.
    std::string name = file_name ? file_name : "";
    const std::size_t slash = name.rfind('/');
    // "f" gives ".", "/f" gives "/", and "repo/f" gives "repo".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    char* real_dir = realpath(dir.c_str(), nullptr);
    char* real_top = realpath(".", nullptr);
    std::string at = real_dir ? real_dir : "", top = real_top ? real_top : "";
    std::free(real_dir);
    std::free(real_top);
    if (at.empty() || top.empty()) return out;
    // The character after the shared part must be a slash: with top "/a/b", the directory "/a/bc"
    // starts with the same text but lies outside.
    if (at != top && (at.compare(0, top.size(), top) != 0 || (top != "/" && at[top.size()] != '/'))) return out;
    for (;;) {
      git_dir = git_dir_at(at);
      // Tested after the lookup, so the top directory itself is still searched.
      if (!git_dir.empty() || at.size() <= top.size()) break;
      const std::size_t up = at.rfind('/');
      at = up == 0 ? "/" : at.substr(0, up);
    }
    if (git_dir.empty()) return out;
  }
  add_with_alternates(objects_of_git_dir(git_dir), 0, out);
  return out;
}

git_lookup find_git_blob(const std::vector<std::string>& directories, const std::string& given_prefix,
                         std::string& content, std::string& full_hash) {
  content.clear();
  full_hash.clear();
  const std::string prefix = lower(given_prefix);
  if (prefix.size() < 4 || !is_hex_prefix(prefix)) return git_lookup::missing;
  // A set, because one object may be loose, packed and in an alternate at once, and that is not
  // ambiguous.
  std::set<std::string> candidates;
  bool some_pack_unreadable = false;
  // The packs holding the prefix stay open for reading the blob from them.
  struct holding_pack {
    std::size_t directory;
    std::unique_ptr<open_pack> pack;
  };
  std::vector<holding_pack> holding;
  for (std::size_t d = 0; d < directories.size(); ++d) {
    loose_hashes_with_prefix(directories[d], prefix, candidates);
    for (const std::string& idx_name : pack_index_names(directories[d])) {
      auto p = std::make_unique<open_pack>();
      open_pack_pair(idx_name, *p);
      if (!p->usable) {
        some_pack_unreadable = true;
        continue;
      }
      // Two hashes are enough to tell unique from ambiguous.
      std::vector<std::string> hashes = pack_hashes_with_prefix(p->index, prefix, 2);
      // Packs not moved into holding are closed at the end of this round.
      if (!hashes.empty()) holding.push_back({d, std::move(p)});
      for (std::string& h : hashes) candidates.insert(std::move(h));
    }
    if (candidates.size() > 1) return git_lookup::ambiguous;
  }
  // A pack this reader could not read might hold another object with the
  // prefix: only a whole hash is then unique for sure.
  if (some_pack_unreadable && prefix.size() < hash_hex) return git_lookup::unreadable;
  if (candidates.empty()) return git_lookup::missing;
  const std::string hash = *candidates.begin();
  // holding was filled in directory order, so one cursor moving forward pairs each directory with
  // its packs.
  std::size_t next_pack = 0;
  // Every copy is tried, loose before packed in each directory, so a damaged one does not hide a
  // good one further on.
  for (std::size_t d = 0; d < directories.size(); ++d) {
    const std::string loose = join(directories[d], hash.substr(0, 2) + "/" + hash.substr(2));
    struct stat st;
    if (stat(loose.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // The cap keeps the later multiplication by inflate_ratio in read_loose_blob within SIZE_MAX
      // / 2.
      const std::string bytes = read_small_file(loose, static_cast<std::size_t>(SIZE_MAX / 2 / inflate_ratio));
      if (read_loose_blob(bytes, hash, content) == git_lookup::found) {
        full_hash = hash;
        return git_lookup::found;
      }
    }
    for (; next_pack < holding.size() && holding[next_pack].directory == d; ++next_pack)
      if (read_packed_blob(holding[next_pack].pack->index, hash, content) == git_lookup::found) {
        full_hash = hash;
        return git_lookup::found;
      }
  }
  content.clear();
  // The name exists but no copy gave a blob; the hash of a commit ends here too.
  return git_lookup::unreadable;
}
