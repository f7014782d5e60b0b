#pragma once
// A bounded cache of decoded container blocks, shared by every reader of every
// presented disc (NBD connections, device reads), so a block that several
// clients read is decoded once.
//
// Design: entries are keyed by (disc id, track, block) and hold an immutable
// buffer behind a shared_ptr, so a reader copies out of it without holding a
// lock and an eviction never pulls data from under a reader. The key space is
// split over shards, each with its own mutex and LRU list, so threads that
// read different blocks rarely meet. The byte budget is divided evenly over
// the shards.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace driver {

using BlockData = std::shared_ptr<const std::vector<std::uint8_t>>;

class BlockCache {
public:
    // `capacityBytes` bounds the decoded bytes held (at least one block per shard).
    explicit BlockCache(std::size_t capacityBytes);
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // The cached block, or nullptr.
    BlockData find(std::uint64_t disc, std::uint32_t track, std::uint32_t block);
    // Stores a block (replacing an entry with the same key), evicting the
    // least recently used entries of its shard beyond the budget.
    void insert(std::uint64_t disc, std::uint32_t track, std::uint32_t block, BlockData data);
    // Drops every block of `disc` (called when a disc is taken out).
    void forget(std::uint64_t disc);

    std::size_t bytes() const;    // decoded bytes held now
    std::size_t capacity() const { return m_shardCapacity * kShards; }

private:
    static constexpr std::size_t kShards = 16;
    struct Key {
        std::uint64_t disc;
        std::uint32_t track, block;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Entry {
        Key key;
        BlockData data;
    };
    struct Shard {
        mutable std::mutex mutex;
        std::list<Entry> lru;  // most recently used first
        std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> map;
        std::size_t bytes = 0;
    };
    Shard& shardOf(const Key& key);

    std::size_t m_shardCapacity;
    std::vector<Shard> m_shards;
};

}  // namespace driver
