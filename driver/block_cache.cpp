/*
 * Stores decoded blocks in kShards independent shards, each a mutex-guarded LRU list plus a hash
 * map from key to list position, with the byte budget split evenly so each shard evicts on its
 * own. find moves a hit to the list front. insert replaces any entry with the same key, adds the
 * new one at the front and trims from the back. forget walks every shard dropping one disc's
 * entries, and bytes sums the shard counters, taking each shard's lock in turn.
 */
#include "driver/block_cache.h"

namespace driver {

// Integer division: with kShards at 16, a budget of 1000 bytes gives 62 per shard, so capacity()
// reports 992.
BlockCache::BlockCache(std::size_t capacityBytes) : m_shardCapacity(capacityBytes / kShards), m_shards(kShards) {}

std::size_t BlockCache::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = k.disc * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(k.track) << 32 | k.block) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 29));
}

BlockCache::Shard& BlockCache::shardOf(const Key& key) {
    // Neighbouring blocks land in different shards, so parallel sequential
    // readers spread over the locks.
    return m_shards[(key.block ^ key.disc * 7 ^ key.track * 13) % kShards];
}

BlockData BlockCache::find(std::uint64_t disc, std::uint32_t track, std::uint32_t block) {
    const Key key{disc, track, block};
    Shard& s = shardOf(key);
    std::lock_guard lock(s.mutex);
    auto it = s.map.find(key);
    if (it == s.map.end()) return nullptr;
    // splice relinks the node to the front without copying it, so the iterator stored in the map
    // stays valid.
    s.lru.splice(s.lru.begin(), s.lru, it->second);
    return it->second->data;
}

void BlockCache::insert(std::uint64_t disc, std::uint32_t track, std::uint32_t block, BlockData data) {
    if (!data) return;
    const Key key{disc, track, block};
    Shard& s = shardOf(key);
    std::lock_guard lock(s.mutex);
    // Removing the old entry first keeps the byte count exact and stops the map from pointing at a
    // node that is no longer counted.
    if (auto it = s.map.find(key); it != s.map.end()) {
        s.bytes -= it->second->data->size();
        s.lru.erase(it->second);
        s.map.erase(it);
    }
    s.bytes += data->size();
    s.lru.push_front(Entry{key, std::move(data)});
    s.map.emplace(key, s.lru.begin());
    // Keep at least the newest entry, so a tiny budget still serves re-reads.
    while (s.bytes > m_shardCapacity && s.lru.size() > 1) {
        Entry& last = s.lru.back();
        s.bytes -= last.data->size();
        s.map.erase(last.key);
        s.lru.pop_back();
    }
}

void BlockCache::forget(std::uint64_t disc) {
    for (Shard& s : m_shards) {
        std::lock_guard lock(s.mutex);
        for (auto it = s.lru.begin(); it != s.lru.end();) {
            if (it->key.disc != disc) {
                ++it;
                continue;
            }
            // The map entry must go before the list node is erased, since erasing the node
            // invalidates the iterator the map holds.
            s.bytes -= it->data->size();
            s.map.erase(it->key);
            it = s.lru.erase(it);
        }
    }
}

std::size_t BlockCache::bytes() const {
    std::size_t total = 0;
    for (const Shard& s : m_shards) {
        std::lock_guard lock(s.mutex);
        total += s.bytes;
    }
    return total;
}

}  // namespace driver
