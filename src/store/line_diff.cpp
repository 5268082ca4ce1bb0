// A patience line diff over line hashes: common ends are taken first, then
// the lines that occur once on each side and keep their order (the longest
// increasing run of them) anchor the match, and every gap between anchors is
// matched the same way. A gap without such lines is matched by Myers'
// greedy shortest edit, bounded so that a large one of many equal lines
// costs little and is left unmatched instead.
#include "line_diff.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace {

constexpr uint64_t MIX = 0x9E3779B97F4A7C15ull;

uint64_t mixed(uint64_t h) {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// 8 bytes as a number, the first lowest, whatever the machine's order.
uint64_t word_at(const char* p) {
    uint64_t w = 0;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The last n (1 to 7) bytes of text + end as a number: from the 8 bytes
// ending there when there are 8, so that no byte is copied alone.
uint64_t tail_at(const char* text, size_t end, size_t n) {
    if (end >= 8) return word_at(text + end - 8) >> (8 * (8 - n));
    uint64_t w = 0;
    for (size_t k = n; k-- > 0;) w = w << 8 | static_cast<unsigned char>(text[end - n + k]);
    return w;
}

using hashes = std::vector<uint32_t>;

// Half-open runs of lines of before (a) and after (b) still to match.
struct gap {
    int a0, a1, b0, b1;
};

// Work for a Myers gap beyond which it is left unmatched.
constexpr long long MYERS_WORK = 20'000'000;
constexpr int MYERS_MAX_EDITS = 2000;

// The shortest edit of a gap, its matched lines written into map; false
// when it takes more edits than the bound allows.
bool myers(const hashes& a, const hashes& b, const gap& g, std::vector<int>& map) {
    int n = g.a1 - g.a0, m = g.b1 - g.b0;
    long long per_edit = static_cast<long long>(n) + m;
    int max_d = static_cast<int>(std::min<long long>({per_edit, MYERS_MAX_EDITS, MYERS_WORK / per_edit}));
    int off = max_d + 1;
    std::vector<int> v(static_cast<size_t>(2 * max_d + 3), 0);
    std::vector<std::vector<int>> trace;  // v before each step, k from -d-1 to d+1
    for (int d = 0; d <= max_d; ++d) {
        trace.emplace_back(v.begin() + off - d - 1, v.begin() + off + d + 2);
        for (int k = -d; k <= d; k += 2) {
            bool down = k == -d || (k != d && v[off + k - 1] < v[off + k + 1]);
            int x = down ? v[off + k + 1] : v[off + k - 1] + 1;
            int y = x - k;
            while (x < n && y < m && a[g.a0 + x] == b[g.b0 + y]) ++x, ++y;
            v[off + k] = x;
            if (x < n || y < m) continue;
            for (int e = d; e > 0; --e) {
                const std::vector<int>& before = trace[static_cast<size_t>(e)];
                int kk = x - y;
                auto at = [&](int k2) { return before[static_cast<size_t>(k2 + e + 1)]; };
                int prev_k = kk == -e || (kk != e && at(kk - 1) < at(kk + 1)) ? kk + 1 : kk - 1;
                int px = at(prev_k), py = px - prev_k;
                while (x > px && y > py) map[static_cast<size_t>(g.a0 + --x)] = g.b0 + --y;
                x = px;
                y = py;
            }
            while (x > 0 && y > 0) map[static_cast<size_t>(g.a0 + --x)] = g.b0 + --y;
            return true;
        }
    }
    return false;
}

// How often a hash occurs in the two runs of a gap (2 standing for more),
// and where in the second it was seen.
struct seen {
    uint32_t hash = 0;
    int at_b = 0;
    uint8_t in_a = 0, in_b = 0;
    bool used = false;
};

// An open-addressed table of the hashes of a gap's first run: a hash map of
// the standard library costs several times as much on a million lines.
class hash_counts {
   public:
    explicit hash_counts(size_t lines) {
        size_t size = 16;
        while (size < lines * 2) size <<= 1;
        slots_.resize(size);
    }
    // The entry of h, made when add and h has none; none otherwise.
    seen* find(uint32_t h, bool add) {
        size_t mask = slots_.size() - 1;
        for (size_t i = mixed(h) & mask;; i = (i + 1) & mask) {
            seen& s = slots_[i];
            if (s.used && s.hash == h) return &s;
            if (s.used) continue;
            if (!add) return nullptr;
            s.used = true;
            s.hash = h;
            return &s;
        }
    }

   private:
    std::vector<seen> slots_;
};

// The lines unique in both runs of g that keep their order, as pairs of
// line numbers: the longest run of them increasing on both sides.
std::vector<std::pair<int, int>> anchors(const hashes& a, const hashes& b, const gap& g) {
    hash_counts counts(static_cast<size_t>(g.a1 - g.a0));
    for (int i = g.a0; i < g.a1; ++i) {
        seen* s = counts.find(a[static_cast<size_t>(i)], true);
        s->in_a = static_cast<uint8_t>(std::min(s->in_a + 1, 2));
    }
    for (int j = g.b0; j < g.b1; ++j) {
        seen* s = counts.find(b[static_cast<size_t>(j)], false);
        if (!s) continue;
        s->in_b = static_cast<uint8_t>(std::min(s->in_b + 1, 2));
        s->at_b = j;
    }
    std::vector<std::pair<int, int>> unique;
    for (int i = g.a0; i < g.a1; ++i) {
        const seen* s = counts.find(a[static_cast<size_t>(i)], false);
        if (s->in_a == 1 && s->in_b == 1) unique.emplace_back(i, s->at_b);
    }
    // Patience sorting: tails[k] ends the best run of length k + 1.
    std::vector<int> tails, before(unique.size(), -1);
    for (size_t u = 0; u < unique.size(); ++u) {
        auto pos = std::lower_bound(tails.begin(), tails.end(), unique[u].second, [&](int t, int bj) {
            return unique[static_cast<size_t>(t)].second < bj;
        });
        if (pos != tails.begin()) before[u] = *(pos - 1);
        if (pos == tails.end())
            tails.push_back(static_cast<int>(u));
        else
            *pos = static_cast<int>(u);
    }
    std::vector<std::pair<int, int>> run;
    for (int u = tails.empty() ? -1 : tails.back(); u >= 0; u = before[static_cast<size_t>(u)])
        run.push_back(unique[static_cast<size_t>(u)]);
    std::reverse(run.begin(), run.end());
    return run;
}

// Matches the equal lines at both ends of g and narrows it to what is left.
void take_common_ends(const hashes& a, const hashes& b, gap& g, std::vector<int>& map) {
    while (g.a0 < g.a1 && g.b0 < g.b1 && a[static_cast<size_t>(g.a0)] == b[static_cast<size_t>(g.b0)])
        map[static_cast<size_t>(g.a0++)] = g.b0++;
    while (g.a0 < g.a1 && g.b0 < g.b1 && a[static_cast<size_t>(g.a1 - 1)] == b[static_cast<size_t>(g.b1 - 1)])
        map[static_cast<size_t>(--g.a1)] = --g.b1;
}

}  // namespace

// Two lanes of one multiply and one rotation for each 8 bytes, so that they
// overlap, and the bits mixed once at the end.
uint32_t line_hash(int indent, const char* text, int len) {
    uint64_t h =
        (static_cast<uint64_t>(static_cast<uint32_t>(indent)) << 32 | static_cast<uint32_t>(len)) * MIX;
    uint64_t g = ~h;
    size_t n = static_cast<size_t>(std::max(len, 0)), i = 0;
    for (; i + 16 <= n; i += 16) {
        h = std::rotl((h ^ word_at(text + i)) * MIX, 29);
        g = std::rotl((g ^ word_at(text + i + 8)) * MIX, 29);
    }
    if (i + 8 <= n) {
        g = std::rotl((g ^ word_at(text + i)) * MIX, 29);
        i += 8;
    }
    if (i < n) h = std::rotl((h ^ tail_at(text, n, n - i)) * MIX, 29);
    h = mixed(h ^ mixed(g));
    return static_cast<uint32_t>(h ^ (h >> 32));
}

// Gaps wait on a stack of their own, so that no text, however it changed,
// can nest calls deeply.
std::vector<int> match_lines(const hashes& before, const hashes& after) {
    std::vector<int> map(before.size(), -1);
    std::vector<gap> todo{{0, static_cast<int>(before.size()), 0, static_cast<int>(after.size())}};
    while (!todo.empty()) {
        gap g = todo.back();
        todo.pop_back();
        take_common_ends(before, after, g, map);
        if (g.a0 == g.a1 || g.b0 == g.b1) continue;
        std::vector<std::pair<int, int>> run = anchors(before, after, g);
        if (run.empty()) {
            myers(before, after, g, map);
            continue;
        }
        int a0 = g.a0, b0 = g.b0;
        for (const auto& [i, j] : run) {
            map[static_cast<size_t>(i)] = j;
            if (i > a0 && j > b0) todo.push_back({a0, i, b0, j});
            a0 = i + 1;
            b0 = j + 1;
        }
        if (g.a1 > a0 && g.b1 > b0) todo.push_back({a0, g.a1, b0, g.b1});
    }
    return map;
}
