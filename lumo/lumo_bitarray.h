// A growable array of bits indexed from 0 with a 64-bit size, packed 32 to a word
// (bit i is bit i mod 32 of word i div 32). A set of small non-negative numbers,
// typically one bit per link number of a network.
#pragma once

#include <cstdint>
#include <vector>

#include "lumo/lumo_exceptions.h"
#include "lumo/lumo_types.h"

namespace lumo {

// "TBitArray: Index out of range" or "TBitArray: Not the same size".
class EBitArrayError : public Exception {
 public:
  using Exception::Exception;
};

class TBitArray {
 public:
  // The largest size: 32 times the largest 32-bit word count.
  static constexpr int64_t MaxSize = 137438953440LL;

  TBitArray() = default;
  explicit TBitArray(int64_t ASize) { SetSize(ASize); }

  int64_t Size() const { return FSize; }
  // Grows with clear bits or shrinks, clearing what falls away. A size below 0 or
  // above MaxSize raises EBitArrayError "TBitArray: Index out of range" and changes
  // nothing.
  void SetSize(int64_t NewSize);

  // The bit at Index; False outside 0 .. Size-1.
  bool GetBit(int64_t Index) const {
    if (Index < 0 || Index >= FSize) return false;
    return (FBits[static_cast<size_t>(Index >> 5)] >> (Index & 31)) & 1u;
  }
  bool Bits(int64_t Index) const { return GetBit(Index); }
  bool operator[](int64_t Index) const { return GetBit(Index); }

  // Sets or clears the bit at Index, growing the array to Index + 1 first when
  // needed; a negative Index raises "TBitArray: Index out of range".
  void SetBit(int64_t Index, bool Value);
  // Sets or clears the bit at Index without growth; an Index outside 0 .. Size-1
  // changes nothing.
  void SetBit2(int64_t Index, bool Value) {
    if (Index < 0 || Index >= FSize) return;
    uint32_t& word = FBits[static_cast<size_t>(Index >> 5)];
    const uint32_t bit = 1u << (Index & 31);
    word = Value ? (word | bit) : (word & ~bit);
  }

  // Size := the entry count; bit 0 clear, bit i set where IA[i] is not 0 (entry 0
  // is not looked at; no entries give a single clear bit).
  void SetFromIntegerArray(const TIntegerArray& IA);
  // Sets the bit of every |link| of the route, growing as needed; clears nothing.
  void SetFromTRoute(const TRoute& route);

  // Copies the words of B; "TBitArray: Not the same size" when the sizes differ.
  void Assign(const TBitArray& B);
  // Copies this array into v.
  void Clone(TBitArray& v) const;

  int64_t CountTrue() const;
  int64_t CountFalse() const { return FSize - CountTrue(); }

  // The lowest clear bit, Size when none.
  int64_t OpenBit() const { return OpenBitOffset(0); }
  // The lowest clear bit from the start of the word that holds index on (a clear
  // bit before index in that word is found); Size when none.
  int64_t OpenBitOffset(int64_t index) const;

  // Word by word with an array of the same size; "TBitArray: Not the same size"
  // otherwise.
  void P_And(const TBitArray& B);
  void P_Or(const TBitArray& B);
  // Complements bits 0 .. Size-1.
  void P_Not();

  void SetAllFalse();
  void SetAllTrue();
  void SetAll(bool Value) { Value ? SetAllTrue() : SetAllFalse(); }

  // The words, ceil(Size / 32) of them; bits at and above Size are 0.
  const std::vector<uint32_t>& Words() const { return FBits; }

 private:
  int64_t FSize = 0;
  std::vector<uint32_t> FBits;

  // The mask of the bits in use in the last word.
  uint32_t LastWordMask() const {
    const int64_t rest = FSize & 31;
    return rest == 0 ? 0xFFFFFFFFu : (1u << rest) - 1u;
  }
  void CheckSameSize(const TBitArray& B) const;
};

}  // namespace lumo
