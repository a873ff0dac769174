// The Linux column of the bridge key table, for X11 and Wayland alike: the keysym each named bridge key
// code stands for.
#include "backend.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace {

// Codes absent here name no key on X11 (Fn, Launchpad, the contrast keys among them). Insert is a
// key on X11; Command is Super and Option is Alt, as on Linux keyboards.
constexpr std::pair<uint32_t, uint32_t> k_named_keys[] = {
    {40, XK_Alt_L},           {43, XK_BackSpace},   {46, XF86XK_MonBrightnessDown},
    {47, XF86XK_MonBrightnessUp}, {56, XK_Caps_Lock}, {61, XK_Control_L},
    {79, XK_Delete},          {81, XK_Down},        {82, XF86XK_Eject},
    {83, XK_End},             {85, XK_Escape},      {88, XK_F1},
    {89, XK_F2},              {90, XK_F3},          {91, XK_F4},
    {92, XK_F5},              {93, XK_F6},          {94, XK_F7},
    {95, XK_F8},              {96, XK_F9},          {97, XK_F10},
    {98, XK_F11},             {99, XK_F12},         {100, XK_F13},
    {101, XK_F14},            {102, XK_F15},        {103, XK_F16},
    {104, XK_F17},            {105, XK_F18},        {106, XK_F19},
    {107, XK_F20},            {153, XK_Help},       {154, XK_Home},
    {158, XF86XK_KbdBrightnessDown}, {159, XF86XK_KbdBrightnessUp}, {160, XF86XK_KbdLightOnOff},
    {163, XK_Insert},         {172, XF86XK_LaunchB}, {174, XK_Control_L},
    {175, XK_Left},           {178, XK_Shift_L},    {181, XF86XK_AudioForward},
    {182, XF86XK_AudioNext},  {183, XF86XK_AudioPlay}, {184, XF86XK_AudioPrev},
    {185, XF86XK_AudioRewind}, {187, XK_Super_L},   {188, XF86XK_LaunchA},
    {247, XK_Alt_L},          {250, XK_Next},       {251, XK_Prior},
    {254, XF86XK_PowerOff},   {258, XK_Super_R},    {259, XK_Control_R},
    {261, XK_Return},         {262, XK_Right},      {264, XK_Alt_R},
    {265, XK_Shift_R},        {272, XK_Shift_L},    {275, XK_space},
    {277, XK_Tab},            {279, XK_Up},         {280, XF86XK_Display},
    {281, XF86XK_AudioLowerVolume}, {282, XF86XK_AudioMute}, {283, XF86XK_AudioRaiseVolume},
};

} // namespace

std::optional<uint32_t> platform_named_key(uint32_t bridge_code)
{
    for (const auto &[code, keysym] : k_named_keys)
        if (code == bridge_code)
            return keysym;
    return std::nullopt;
}
