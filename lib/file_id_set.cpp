// The set of (device, inode) identities of files this run has put in place: a
// chained hash table that grows to the next prime of about 1.414 times its
// size once more than 80% of its buckets are in use. Identities are never
// removed; the set lives until the program ends.
#include "file_id_set.hpp"

#include <cstdint>
#include <cstdlib>

#include "alloc_errors_numbers.hpp"

namespace {

struct file_id {
  dev_t device;
  ino_t inode;
};

struct overflow_node {
  file_id* record;
  overflow_node* next;
};

// A bucket holds its first record in place and the rest on a chain.
struct bucket {
  file_id* record;
  overflow_node* chain;
};

struct hash_table {
  bucket* buckets;
  std::size_t bucket_count;
  std::size_t buckets_in_use;
  std::size_t record_count;
  overflow_node* free_nodes;  // released overflow nodes kept for reuse
};

// Growth threshold 0.8 and factor 1.414, kept as exact ratios.
constexpr std::uint64_t threshold_num = 8, threshold_den = 10;
constexpr std::uint64_t factor_num = 1414, factor_den = 1000;
// Keeps the bucket array's byte size within 32 bits.
constexpr std::uint64_t largest_bucket_count = (std::uint64_t{1} << 29) - 1;

// The one table of the run, created by file_id_set_init.
hash_table file_id_set;
// A record kept between insertions, so known identities cost no allocation.
file_id* spare_record;

std::size_t hash_of(const file_id& id, std::size_t bucket_count) {
  std::uint32_t h = static_cast<std::uint32_t>(id.device) + static_cast<std::uint32_t>(id.inode);
  return h % bucket_count;
}

bool same_id(const file_id& a, const file_id& b) { return a.inode == b.inode && a.device == b.device; }

bool is_prime(std::uint64_t n) {
  for (std::uint64_t d = 3; d * d <= n; d += 2)
    if (n % d == 0) return false;
  return true;
}

// Buckets for a table meant to hold `records` identities; 0 when too large.
std::size_t bucket_count_for(std::uint64_t records) {
  std::uint64_t wanted = records * threshold_den / threshold_num;
  if (wanted >= (std::uint64_t{1} << 32) || wanted > largest_bucket_count) return 0;
  if (wanted < 10) wanted = 10;
  wanted |= 1;
  while (!is_prime(wanted)) wanted += 2;
  if (wanted > largest_bucket_count) return 0;
  return static_cast<std::size_t>(wanted);
}

overflow_node* take_node() {
  if (overflow_node* node = file_id_set.free_nodes) {
    file_id_set.free_nodes = node->next;
    return node;
  }
  return static_cast<overflow_node*>(std::malloc(sizeof(overflow_node)));
}

// Stores a record known to be absent; false when memory runs out.
bool place(bucket* buckets, std::size_t count, std::size_t* in_use, file_id* record) {
  bucket& b = buckets[hash_of(*record, count)];
  if (!b.record) {
    b.record = record;
    ++*in_use;
    return true;
  }
  overflow_node* node = take_node();
  if (!node) return false;
  node->record = record;
  node->next = b.chain;
  b.chain = node;
  return true;
}

bool grow() {
  hash_table& t = file_id_set;
  std::uint64_t records = t.bucket_count * factor_num * threshold_num / (factor_den * threshold_den);
  std::size_t count = bucket_count_for(records);
  if (count == 0) return false;
  auto* buckets = static_cast<bucket*>(std::calloc(count, sizeof(bucket)));
  if (!buckets) return false;
  std::size_t in_use = 0;
  for (std::size_t i = 0; i < t.bucket_count; ++i) {
    bucket& old = t.buckets[i];
    if (!old.record) continue;
    if (!place(buckets, count, &in_use, old.record)) return false;
    while (overflow_node* node = old.chain) {
      old.chain = node->next;
      node->next = t.free_nodes;  // freed first, so place() reuses it
      t.free_nodes = node;
      if (!place(buckets, count, &in_use, node->record)) return false;
    }
  }
  std::free(t.buckets);
  t.buckets = buckets;
  t.bucket_count = count;
  t.buckets_in_use = in_use;
  return true;
}

const file_id* lookup(const file_id& id) {
  const hash_table& t = file_id_set;
  const bucket& b = t.buckets[hash_of(id, t.bucket_count)];
  if (!b.record) return nullptr;
  if (same_id(*b.record, id)) return b.record;
  for (const overflow_node* node = b.chain; node; node = node->next)
    if (same_id(*node->record, id)) return node->record;
  return nullptr;
}

// The stored equal record, or the given one once stored; null when memory runs out.
const file_id* insert_if_absent(file_id* record) {
  if (const file_id* found = lookup(*record)) return found;
  hash_table& t = file_id_set;
  const std::size_t in_use_before = t.buckets_in_use;
  if (!place(t.buckets, t.bucket_count, &t.buckets_in_use, record)) return nullptr;
  ++t.record_count;
  // Only a newly used bucket can cross the threshold.
  if (t.buckets_in_use != in_use_before && t.buckets_in_use * threshold_den > t.bucket_count * threshold_num &&
      !grow())
    return nullptr;
  return record;
}

}  // namespace

void file_id_set_init() {
  std::size_t count = bucket_count_for(0);
  file_id_set = hash_table{};
  file_id_set.buckets = static_cast<bucket*>(std::calloc(count, sizeof(bucket)));
  if (!file_id_set.buckets) fatal_out_of_memory();
  file_id_set.bucket_count = count;
}

bool file_id_set_contains(const struct stat& st) {
  file_id id{st.st_dev, st.st_ino};
  return lookup(id) != nullptr;
}

void file_id_set_add(const struct stat& st) {
  if (!spare_record) spare_record = static_cast<file_id*>(alloc_or_die(sizeof(file_id)));
  spare_record->device = st.st_dev;
  spare_record->inode = st.st_ino;
  const file_id* stored = insert_if_absent(spare_record);
  if (!stored) fatal_out_of_memory();
  if (stored == spare_record) spare_record = nullptr;  // the set owns it now
}

std::size_t file_id_set_bucket_count() { return file_id_set.bucket_count; }
std::size_t file_id_set_record_count() { return file_id_set.record_count; }
