#ifndef MODFILEFIELDS_H
#define MODFILEFIELDS_H

// The project's two field families, one line per field. Each table drives
// the model's members and accessors, the project-file elements, the mod data
// binary and the colours dialog; the order is the project file's order.

// X(field, getter, setter, project-file element, default TVC colour)
#define CHA_MOD_COLOR_FIELDS(X)                                                                \
    X(Border, borderColor, setBorderColor, "Border_Color", Black)                              \
    X(PoisonBorder, poisonBorderColor, setPoisonBorderColor, "Poison_Border_Color", DarkRed)   \
    X(HoardBorder, hoardBorderColor, setHoardBorderColor, "Hoard_Border_Color", LightYellow)   \
    X(WeaponBorder, weaponBorderColor, setWeaponBorderColor, "Weapon_Border_Color", LightCyan) \
    X(VaneBorder, vaneBorderColor, setVaneBorderColor, "Vane_Border_Color", Gray)              \
    X(KeyBorder, keyBorderColor, setKeyBorderColor, "Key_Border_Color", LightBlue)             \
    X(ChestBorder, chestBorderColor, setChestBorderColor, "Chest_Border_Color", LightMagenta)  \
    X(MedicineBorder, medicineBorderColor, setMedicineBorderColor, "Medicine_Border_Color",    \
      LightGreen)                                                                              \
    X(EmptyCellLeft, emptyCellLeftColor, setEmptyCellLeftColor, "Empty_Cell_Left_Color",       \
      LightYellow)                                                                             \
    X(EmptyCellRight, emptyCellRightColor, setEmptyCellRightColor, "Empty_Cell_Right_Color",   \
      LightYellow)                                                                             \
    X(DisplayInkLifeLeft, displayInkLifeLeftColor, setDisplayInkLifeLeftColor,                 \
      "Display_Ink_Life_Left_Color", LightGreen)                                               \
    X(DisplayInkLifeRight, displayInkLifeRightColor, setDisplayInkLifeRightColor,              \
      "Display_Ink_Life_Right_Color", LightGreen)                                              \
    X(DisplayBckLifeLeft, displayBckLifeLeftColor, setDisplayBckLifeLeftColor,                 \
      "Display_Bck_Life_Left_Color", Gray)                                                     \
    X(DisplayBckLifeRight, displayBckLifeRightColor, setDisplayBckLifeRightColor,              \
      "Display_Bck_Life_Right_Color", Gray)                                                    \
    X(DisplayInkWeaponLeft, displayInkWeaponLeftColor, setDisplayInkWeaponLeftColor,           \
      "Display_Ink_Weapon_Left_Color", LightBlue)                                              \
    X(DisplayInkWeaponRight, displayInkWeaponRightColor, setDisplayInkWeaponRightColor,        \
      "Display_Ink_Weapon_Right_Color", LightBlue)                                             \
    X(DisplayBckWeaponLeft, displayBckWeaponLeftColor, setDisplayBckWeaponLeftColor,           \
      "Display_Bck_Weapon_Left_Color", Gray)                                                   \
    X(DisplayBckWeaponRight, displayBckWeaponRightColor, setDisplayBckWeaponRightColor,        \
      "Display_Bck_Weapon_Right_Color", Gray)                                                  \
    X(DisplayInkHoardLeft, displayInkHoardLeftColor, setDisplayInkHoardLeftColor,              \
      "Display_Ink_Hoard_Left_Color", LightMagenta)                                            \
    X(DisplayInkHoardRight, displayInkHoardRightColor, setDisplayInkHoardRightColor,           \
      "Display_Ink_Hoard_Right_Color", LightMagenta)                                           \
    X(DisplayBckHoardLeft, displayBckHoardLeftColor, setDisplayBckHoardLeftColor,              \
      "Display_Bck_Hoard_Left_Color", Gray)                                                    \
    X(DisplayBckHoardRight, displayBckHoardRightColor, setDisplayBckHoardRightColor,           \
      "Display_Bck_Hoard_Right_Color", Gray)                                                   \
    X(TextBG, textBGColor, setTextBGColor, "TextBGColor", LightYellow)                         \
    X(Text, textColor, setTextColor, "TextColor", Black)

// X(field, value type, getter, setter, project-file element, default, minimum,
// maximum); the ranges are the ones the editor's dialogs allow.
#define CHA_MOD_BYTE_FIELDS(X)                                                                 \
    X(GuyMaxLife, quint8, guyMaxLife, setGuyMaxLife, "Guy_Max_Life", 3, 1, 255)                \
    X(GuyStartLife, quint8, guyStartLife, setGuyStartLife, "Guy_Start_Life", 3, 1, 255)        \
    X(GuyMaxWeapon, quint8, guyMaxWeapon, setGuyMaxWeapon, "Guy_Max_Weapon", 1, 0, 255)        \
    X(GuyStartWeapon, quint8, guyStartWeapon, setGuyStartWeapon, "Guy_Start_Weapon", 0, 0,     \
      255)                                                                                     \
    X(GuyHasVane, bool, guyHasVane, setGuyHasVane, "Guy_Has_Vane", 0, 0, 1)                    \
    X(GuyHasKey, bool, guyHasKey, setGuyHasKey, "Guy_Has_key", 0, 0, 1)                        \
    X(GuyHasChest, bool, guyHasChest, setGuyHasChest, "Guy_Has_Chest", 0, 0, 1)                \
    X(GameAreaLeft, quint8, gameAreaLeft, setGameAreaLeft, "Game_Area_Left", 1, 0, 16)         \
    X(GameAreaTop, quint8, gameAreaTop, setGameAreaTop, "Game_Area_Top", 42, 0, 48)            \
    X(DisplayLifeLeft, quint8, displayLifeLeft, setDisplayLifeLeft, "Display_Life_Left", 54,   \
      0, 59)                                                                                   \
    X(DisplayLifeTop, quint8, displayLifeTop, setDisplayLifeTop, "Display_Life_Top", 130, 0,   \
      239)                                                                                     \
    X(DisplayWeaponLeft, quint8, displayWeaponLeft, setDisplayWeaponLeft,                      \
      "Display_Weapon_Left", 54, 0, 59)                                                        \
    X(DisplayWeaponTop, quint8, displayWeaponTop, setDisplayWeaponTop, "Display_Weapon_Top",   \
      145, 0, 239)                                                                             \
    X(DisplayHoardLeft, quint8, displayHoardLeft, setDisplayHoardLeft, "Display_Hoard_Left",   \
      54, 0, 59)                                                                               \
    X(DisplayHoardTop, quint8, displayHoardTop, setDisplayHoardTop, "Display_Hoard_Top", 160,  \
      0, 239)                                                                                  \
    X(EnemyWait, quint8, enemyWait, setEnemyWait, "Enemy_Wait", 10, 1, 255)                    \
    X(EnemyReactionDistance, quint8, enemyReactionDistance, setEnemyReactionDistance,          \
      "Enemy_Reaction_Distance", 12, 1, 255)                                                   \
    X(EnemySwordLifetime, quint8, enemySwordLifetime, setEnemySwordLifetime,                   \
      "Enemy_Sword_Lifetime", 18, 1, 255)                                                      \
    X(BossCountdown, quint8, bossCountdown, setBossCountdown, "Boss_Countdown", 50, 1, 255)    \
    X(BossWait, quint8, bossWait, setBossWait, "Boss_Wait", 10, 1, 255)                        \
    X(GuySwordLifetime, quint8, guySwordLifetime, setGuySwordLifetime, "Guy_Sword_Lifetime",   \
      18, 1, 255)

#endif
