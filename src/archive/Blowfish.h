// Blowfish: the 64-bit block cipher (16 rounds, tables from the digits of pi) with the
// CBC mode that secure archive records use.
//
// Two key schedules: the standard one, and the archive's, which XORs each P-array entry
// with W + (W AND 0x00FFFFFF) instead of the key word W itself. Blocks are read as two
// big-endian 32-bit halves. The tables are wiped when the object goes away or on Wipe,
// so a key schedule never outlives the record it was made for. Relies on nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pyrelume {

class Blowfish {
public:
    enum class Schedule { Standard, Archive };

    // key: 1 byte or more (the standard cipher uses at most 56; nothing here limits it).
    Blowfish(const std::uint8_t* key, std::size_t keyLength, Schedule schedule);
    ~Blowfish();
    Blowfish(const Blowfish&) = delete;
    Blowfish& operator=(const Blowfish&) = delete;

    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void EncryptBlock(std::uint8_t* block) const; // 8 bytes in place
    void DecryptBlock(std::uint8_t* block) const;

    // CBC over the whole 8-byte blocks of data, in place, starting from the 8-byte
    // initialisation vector; a tail of size % 8 bytes is left as it is.
    void EncryptCbc(std::uint8_t* data, std::size_t size, const std::uint8_t* initVector) const;
    void DecryptCbc(std::uint8_t* data, std::size_t size, const std::uint8_t* initVector) const;

    // Sets the key schedule and cipher state to zero.
    void Wipe();

private:
    std::uint32_t F(std::uint32_t x) const;

    std::uint32_t P[18];
    std::uint32_t S[4][256];
};

} // namespace pyrelume
