// Seeded drawing of editing keys, shared by the random tests: each action is
// a list of keys, one string a key.
#pragma once
#include <random>
#include <string>
#include <vector>

struct key_draw {
    static constexpr char ESC = 27;
    std::mt19937 rng;
    std::vector<std::string> out;

    explicit key_draw(unsigned seed) : rng(seed) {}
    int any(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    void k(const std::string& bytes) { out.push_back(bytes); }
    void k(char c) { out.push_back(std::string(1, c)); }
    void one_of(const std::string& chars) { k(chars[any(static_cast<int>(chars.size()))]); }
    void word() {
        const char* const words[] = {"alpha", "n", "a", "{", "x y"};
        for (char c : std::string(words[any(5)])) k(c);
    }

    // Into insert mode, up to `most` + 1 keys typed, out again. Never c, e
    // or x: outside insert mode (where a refusal can leave a typed letter)
    // they make buffers, replay, or filter.
    void typing(int most) {
        one_of("iaIA");
        for (int n = any(most); n >= 0; --n) {
            int what = any(14);
            if (what < 8)
                one_of("abdfghijklmnopqrstuvwyz");
            else if (what < 10)
                one_of(" \t");
            else if (what < 12)
                k('\r');
            else
                k('\x08');
        }
        k(ESC);
    }
};
