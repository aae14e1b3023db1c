// Packs whatever follows in this file, and nothing in another.
#pragma pack(1) // refused
