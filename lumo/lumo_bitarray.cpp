/*
 * Out-of-line operations of TBitArray. They keep the rule that bits at and above Size in the last
 * word are 0. SetSize masks when shrinking, and P_Not and SetAllTrue apply LastWordMask, so
 * CountTrue and OpenBitOffset can read whole words. Assign, P_And and P_Or need equal sizes and
 * raise EBitArrayError otherwise.
 */
#include "lumo/lumo_bitarray.h"

#include <bit>
#include <cstdlib>

#include "lumo/lumo_functions.h"

namespace lumo {

namespace {
[[noreturn]] void RaiseOutOfRange() { throw EBitArrayError("TBitArray: Index out of range"); }
}  // namespace

void TBitArray::SetSize(int64_t NewSize) {
  if (NewSize < 0 || NewSize > MaxSize) RaiseOutOfRange();
  if (NewSize == FSize) return;
  // Whole words rounded up: a size of 33 needs 2 words. Growth appends zero words.
  const size_t words = static_cast<size_t>((NewSize + 31) >> 5);
  if (words != FBits.size()) FBits.resize(words, 0u);
  // Shrinking to 40 keeps 8 bits of the last word (mask 0xFF). At a multiple of 32 the resize
  // already dropped the partial word.
  if (NewSize < FSize && (NewSize & 31) != 0) FBits.back() &= (1u << (NewSize & 31)) - 1u;
  FSize = NewSize;
}

void TBitArray::SetBit(int64_t Index, bool Value) {
  if (Index < 0) RaiseOutOfRange();
  if (Index >= FSize) SetSize(Index + 1);
  SetBit2(Index, Value);
}

void TBitArray::SetFromIntegerArray(const TIntegerArray& IA) {
  SetSize(static_cast<int64_t>(IA.size()));
  // Also grows an empty array to one clear bit when IA is empty.
  SetBit(0, false);
  for (size_t i = 1; i < IA.size(); ++i) SetBit2(static_cast<int64_t>(i), IA[i] != 0);
}

void TBitArray::SetFromTRoute(const TRoute& route) {
  // A link and its negation mark the same bit; the 64-bit cast keeps llabs of the most negative
  // int32 from overflowing.
  for (int32_t link : route.links) SetBit(std::llabs(static_cast<int64_t>(link)), true);
}

void TBitArray::CheckSameSize(const TBitArray& B) const {
  if (B.FSize != FSize) throw EBitArrayError("TBitArray: Not the same size");
}

void TBitArray::Assign(const TBitArray& B) {
  CheckSameSize(B);
  FBits = B.FBits;
}

void TBitArray::Clone(TBitArray& v) const {
  if (&v == this) return;
  v.SetSize(FSize);
  v.FBits = FBits;
}

int64_t TBitArray::CountTrue() const {
  int64_t n = 0;
  for (uint32_t w : FBits)
    if (w != 0) n += std::popcount(w);
  return n;
}

int64_t TBitArray::OpenBitOffset(int64_t index) const {
  size_t i = index < 0 ? 0 : static_cast<size_t>(index >> 5);
  for (; i < FBits.size(); ++i) {
    if (FBits[i] == 0xFFFFFFFFu) continue;
    // countr_one gives the lowest clear bit of the word, e.g. a word ending in binary 0111 gives i
    // * 32 + 3. A result in the unused tail is capped at Size.
    const int64_t r = static_cast<int64_t>(i) * 32 + std::countr_one(FBits[i]);
    return r > FSize ? FSize : r;
  }
  return FSize;
}

void TBitArray::P_And(const TBitArray& B) {
  CheckSameSize(B);
  for (size_t i = 0; i < FBits.size(); ++i) FBits[i] &= B.FBits[i];
}

void TBitArray::P_Or(const TBitArray& B) {
  CheckSameSize(B);
  for (size_t i = 0; i < FBits.size(); ++i) FBits[i] |= B.FBits[i];
}

void TBitArray::P_Not() {
  if (FBits.empty()) return;
  for (uint32_t& w : FBits) w = ~w;
  FBits.back() &= LastWordMask();
}

void TBitArray::SetAllFalse() { FillInt32(FBits.data(), static_cast<int64_t>(FBits.size()), 0); }

void TBitArray::SetAllTrue() {
  if (FBits.empty()) return;
  FillInt32(FBits.data(), static_cast<int64_t>(FBits.size()), -1);
  // The last word is replaced by the mask so that its tail bits stay clear; at a multiple of 32
  // the mask is all ones.
  FBits.back() = LastWordMask();
}

}  // namespace lumo
