// The in-game view's forms for the tests: every named HUD element of the normal and observer HUDs at a rectangle
// of its own ({x, y from the top, width, height} on a 1024 x 768 view), the same in the full-screen and windowed
// forms and in the form the view takes once an unlock blurb shows. Written as the forms file before the harness
// starts.
#pragma once

constexpr unsigned GM_TEST_FORMS_FILE = 1200001;

// Character selection filling the screen with its card strip, and the loading screen.
#define GM_TEST_FORM_SELECT_AND_LOADING                                                                                \
    "[UiCharSelect]\r\n"                                                                                               \
    "DefSize=1024,768\r\n"                                                                                             \
    "Selector=0,0,1024,768,LTRB\r\n"                                                                                   \
    "Play=440,700,144,40,B\r\n"                                                                                        \
    "[Loading]\r\n"                                                                                                    \
    "DefSize=1024,768\r\n"                                                                                             \
    "Mission=312,600,400,40,B\r\n"                                                                                     \
    "ServerIp=8,740,200,20,LB\r\n"

#define GM_TEST_FORM_CONTROLS                                                                                          \
    "DefSize=1024,768\r\n"                                                                                             \
    "NpcDialogue1=312,100,400,200,LT\r\n"                                                                              \
    "NpcDialogue2=312,320,400,100,LT\r\n"                                                                              \
    "Bundle=460,600,104,40,LT\r\n"                                                                                     \
    "Compass=824,8,192,192,LT\r\n"                                                                                     \
    "Effects=312,8,400,40,LT\r\n"                                                                                      \
    "Hint=8,200,260,120,LT\r\n"                                                                                        \
    "LevelProgress=312,744,400,16,LT\r\n"                                                                              \
    "MissionProgress=824,208,192,60,LT\r\n"                                                                            \
    "ProximityInteractions=560,400,192,128,LT\r\n"                                                                     \
    "SkillBar=312,680,400,56,LT\r\n"                                                                                   \
    "SkillWarmup=312,650,400,24,LT\r\n"                                                                                \
    "SkillUpkeep=312,56,400,40,LT\r\n"                                                                                 \
    "StatEnergy=512,620,200,20,LT\r\n"                                                                                 \
    "StatHealth=312,620,200,20,LT\r\n"                                                                                 \
    "BtnTrade=720,700,96,24,LT\r\n"                                                                                    \
    "WeaponBar=224,680,80,56,LT\r\n"                                                                                   \
    "TaskTracker=741,210,275,356,LT\r\n"                                                                               \
    "InputGuide=720,740,296,24,LT\r\n"                                                                                 \
    "ObserveAuto=8,8,300,200,LT\r\n"                                                                                   \
    "ObservedPartiesHud=824,8,192,400,LT\r\n"                                                                          \
    "Blurb=312,440,400,60,LT\r\n"                                                                                      \
    "Chat=8,520,300,200,LT\r\n"                                                                                        \
    "DamageMonitor=8,330,200,100,LT\r\n"                                                                               \
    "District=8,8,200,24,LT\r\n"                                                                                       \
    "DnStat=8,40,200,24,LT\r\n"                                                                                        \
    "StClock=8,72,120,24,LT\r\n"                                                                                       \
    "MissionStatus=824,484,192,80,LT\r\n"                                                                              \
    "NotifyText=312,510,400,40,LT\r\n"                                                                                 \
    "Perf=8,104,200,60,LT\r\n"                                                                                         \
    "SkillMonitor=312,560,400,50,LT\r\n"                                                                               \
    "StartMenuBar=8,728,200,32,LT\r\n"                                                                                 \
    "Target=412,8,200,40,LT\r\n"                                                                                       \
    "UnlockBlurb=312,100,400,120,LT\r\n"

constexpr const char* GM_TEST_FORMS =
    "[GmView]\r\n" GM_TEST_FORM_CONTROLS "[GmView-FullScreen]\r\n" GM_TEST_FORM_CONTROLS
    "[GmView-Windowed]\r\n" GM_TEST_FORM_CONTROLS "[GmView-Popup]\r\n" GM_TEST_FORM_CONTROLS;
