// The interface's forms, as the sample world's forms file holds them and the window tests load them: one text per
// form, so that a window's test and the world a player meets lay it out alike. A control line is
// "<name>=x,y,width,height,<anchors>" on the form's default size (y from the top; anchors of "BLRTSHV"; a width or
// height of 0 takes the frame's own measure). The floating windows sit apart from the HUD (chat at the lower left,
// skill bar at the bottom, compass and task tracker at the right) and keep their place relative to the screen's
// middle on a larger screen.
#pragma once

// The file the interface reads its forms from.
constexpr unsigned UI_FORMS_FILE = 1200001;

// The root, and the login screen: the dialog in the middle with the account control's two edit boxes and its network
// check and support links at the foot, the box that hides the interface at the upper left, the message of the day at
// the lower left, wide enough for its entries' headers (its heading across the top, the list of announcements below),
// the rating notice of the servers' territory at the upper right (its two pictures, its text under them) and the
// options button at the lower right.
#define UI_FORMS_LOGIN                                                                                                 \
    "[UiRoot]\r\n"                                                                                                     \
    "DefSize=1024,768\r\n"                                                                                             \
    "Game=0,0,1024,768,LTRB\r\n"                                                                                       \
    "[ActFrLogin]\r\n"                                                                                                 \
    "DefSize=1024,768\r\n"                                                                                             \
    "Login=312,240,400,260,\r\n"                                                                                       \
    "HideUi=16,16,160,24,LT\r\n"                                                                                       \
    "OptionsBtn=888,720,120,32,RB\r\n"                                                                                 \
    "Motd=16,520,400,232,LB\r\n"                                                                                       \
    "RatingKoreaReason=744,16,167,128,RT\r\n"                                                                          \
    "RatingKorea=923,16,85,128,RT\r\n"                                                                                 \
    "RatingKoreaTxt=744,160,264,24,RT\r\n"                                                                             \
    "[ActDlgLogin]\r\n"                                                                                                \
    "DefSize=400,260\r\n"                                                                                              \
    "Login=20,10,360,180,LT\r\n"                                                                                       \
    "BtnForgot=20,190,200,20,LT\r\n"                                                                                   \
    "BtnLogin=140,216,120,32,LT\r\n"                                                                                   \
    "BtnNetDiag=20,228,110,20,LT\r\n"                                                                                  \
    "UrlSupport=290,228,90,20,LT\r\n"                                                                                  \
    "[ActCtlLogin]\r\n"                                                                                                \
    "DefSize=360,180\r\n"                                                                                              \
    "TxtAccount=10,0,200,22,LT\r\n"                                                                                    \
    "EditAccount=10,24,340,28,LT\r\n"                                                                                  \
    "BtnRemember=10,56,340,20,LT\r\n"                                                                                  \
    "TxtPassword=10,88,200,22,LT\r\n"                                                                                  \
    "EditPassword=10,112,340,28,LT\r\n"                                                                                \
    "BtnRememberPass=10,144,340,20,LT\r\n"                                                                             \
    "[Motd]\r\n"                                                                                                       \
    "DefSize=400,232\r\n"                                                                                              \
    "Announce=16,16,368,24,LTR\r\n"                                                                                    \
    "List=16,48,368,168,LTRB\r\n"

// The account edit screen's page of the default account type, from the top: the title, the explanation, the option
// buttons, the support note and the bar's buttons.
#define UI_FORM_ACCOUNT_EDIT                                                                                           \
    "[ActEdit-TypeDefault]\r\n"                                                                                        \
    "DefSize=792,536\r\n"                                                                                              \
    "BottomBar=0,480,792,56,LRB\r\n"                                                                                   \
    "TopBarText=16,16,760,32,LTR\r\n"                                                                                  \
    "BtnCancel=16,492,180,32,LB\r\n"                                                                                   \
    "BtnNext=596,492,180,32,RB\r\n"                                                                                    \
    "TypeExplainText=16,68,760,48,LTR\r\n"                                                                             \
    "TypeAccountNameBtn=32,146,300,40,LT\r\n"                                                                          \
    "TypePasswordBtn=32,196,300,40,LT\r\n"                                                                             \
    "TypeAddressBtn=32,246,300,40,LT\r\n"                                                                              \
    "HarlowExplain=16,408,760,48,LB\r\n"

// The account dialogs that take a form: logging in again (the title, the account control, the buttons at the foot),
// the platform's login dialog with its page for an existing account (the account control, the links under it, the
// buttons at the foot), and the platform account link (the platform's icon over the explanation).
#define UI_FORMS_ACCOUNT_DIALOGS                                                                                       \
    "[ActDlgAuth]\r\n"                                                                                                 \
    "DefSize=440,300\r\n"                                                                                              \
    "TxtTitle=20,16,400,28,LTR\r\n"                                                                                    \
    "CtlLogin=40,52,360,180,T\r\n"                                                                                     \
    "BtnLogin=20,248,180,36,LB\r\n"                                                                                    \
    "BtnCancel=240,248,180,36,RB\r\n"                                                                                  \
    "[ActDlgLoginPlatformNative]\r\n"                                                                                  \
    "DefSize=440,360\r\n"                                                                                              \
    "Header=20,20,400,32,LTR\r\n"                                                                                      \
    "StateContainer=20,64,400,276,LTRB\r\n"                                                                            \
    "[ActDlgLoginPlatformNative-LoginExisting]\r\n"                                                                    \
    "DefSize=400,276\r\n"                                                                                              \
    "Login=20,0,360,180,T\r\n"                                                                                         \
    "ButtonForgot=30,184,340,20,LT\r\n"                                                                                \
    "UrlSupport=30,208,340,20,LT\r\n"                                                                                  \
    "ButtonCancel=0,236,180,36,LB\r\n"                                                                                 \
    "ButtonLogin=220,236,180,36,RB\r\n"                                                                                \
    "[ActDlgPlatformAccountLink]\r\n"                                                                                  \
    "DefSize=440,300\r\n"                                                                                              \
    "Header=20,20,400,32,LTR\r\n"                                                                                      \
    "PlatformIcon=156,64,128,32,T\r\n"                                                                                 \
    "Description=20,108,400,96,LTR\r\n"                                                                                \
    "ButtonLink=20,244,180,36,LB\r\n"                                                                                  \
    "ButtonDoNotLink=240,244,180,36,RB\r\n"

// Character selection on its least size: the info panel at the upper left, the sort box, slot line and status at
// the upper right, the cards along the bottom under the scene where the character stands, and the buttons in a row
// under the cards (Play in the middle).
#define UI_FORM_CHAR_SELECT                                                                                            \
    "[UiCharSelect]\r\n"                                                                                               \
    "DefSize=792,536\r\n"                                                                                              \
    "Info=16,16,280,170,LT\r\n"                                                                                        \
    "Sort=596,16,180,48,RT\r\n"                                                                                        \
    "SlotCount=496,70,280,20,RT\r\n"                                                                                   \
    "StatusOverride=596,100,180,24,RT\r\n"                                                                             \
    "Selector=0,346,792,140,LRB\r\n"                                                                                   \
    "Logout=16,492,110,32,LB\r\n"                                                                                      \
    "EditAcct=136,492,110,32,LB\r\n"                                                                                   \
    "Play=331,490,130,36,B\r\n"                                                                                        \
    "PlayNoChar=331,490,130,36,B\r\n"                                                                                  \
    "CharDelete=426,492,110,32,RB\r\n"                                                                                 \
    "CharRename=546,492,110,32,RB\r\n"                                                                                 \
    "CharCreate=666,492,110,32,RB\r\n"                                                                                 \
    "CharCreateNoChar=666,492,110,32,RB\r\n"

// Character creation: the PvP/PvE choice before it, with its cards between the title and the buttons; each step with
// the step indicator across the top, its title under it, Back (Cancel on the first step) at the lower left and Next
// (Create on the last) at the lower right, and the step's own controls between: the chapter, profession and sex
// cards in the middle; the appearance's pickers in two columns beside the character's figure (each picker's label
// over its cells), the clothes' colour rows at its left (an item's icon beside its colours, the head's box under
// them), the build's slider over its right half, the name at its right.
#define UI_FORMS_CHAR_CREATE                                                                                           \
    "[CharCreate-PvpPvm]\r\n"                                                                                          \
    "DefSize=1024,768\r\n"                                                                                             \
    "Title=262,40,500,40,T\r\n"                                                                                        \
    "Back=16,720,120,32,LB\r\n"                                                                                        \
    "Next=888,720,120,32,RB\r\n"                                                                                       \
    "[CharCreate-StateChapterSelection]\r\n"                                                                           \
    "DefSize=1024,768\r\n"                                                                                             \
    "State=0,0,1024,64,LTR\r\n"                                                                                        \
    "StateTitle=262,72,500,32,T\r\n"                                                                                   \
    "StateCancel=16,720,120,32,LB\r\n"                                                                                 \
    "StateNext=888,720,120,32,RB\r\n"                                                                                  \
    "Chapter=112,120,800,580,LTRB\r\n"                                                                                 \
    "[CharCreate-StateProfession]\r\n"                                                                                 \
    "DefSize=1024,768\r\n"                                                                                             \
    "State=0,0,1024,64,LTR\r\n"                                                                                        \
    "StateTitle=262,72,500,32,T\r\n"                                                                                   \
    "StatePrev=16,720,120,32,LB\r\n"                                                                                   \
    "StateNext=888,720,120,32,RB\r\n"                                                                                  \
    "Profession=112,120,800,580,LTRB\r\n"                                                                              \
    "[CharCreate-StateSex]\r\n"                                                                                        \
    "DefSize=1024,768\r\n"                                                                                             \
    "State=0,0,1024,64,LTR\r\n"                                                                                        \
    "StateTitle=262,72,500,32,T\r\n"                                                                                   \
    "StatePrev=16,720,120,32,LB\r\n"                                                                                   \
    "StateNext=888,720,120,32,RB\r\n"                                                                                  \
    "Sex=112,120,800,580,LTRB\r\n"                                                                                     \
    "[CharCreate-StateAppearance]\r\n"                                                                                 \
    "DefSize=1024,768\r\n"                                                                                             \
    "State=0,0,1024,64,LTR\r\n"                                                                                        \
    "StateTitle=262,72,500,32,T\r\n"                                                                                   \
    "StatePrev=16,720,120,32,LB\r\n"                                                                                   \
    "StateNext=888,720,120,32,RB\r\n"                                                                                  \
    "Appearance=0,110,1024,600,LTRB\r\n"                                                                               \
    "Doll=362,110,300,600,TB\r\n"                                                                                      \
    "[CharCreate-StateBody]\r\n"                                                                                       \
    "DefSize=1024,768\r\n"                                                                                             \
    "State=0,0,1024,64,LTR\r\n"                                                                                        \
    "StateTitle=262,72,500,32,T\r\n"                                                                                   \
    "StatePrev=16,720,120,32,LB\r\n"                                                                                   \
    "StateNext=888,720,120,32,RB\r\n"                                                                                  \
    "BodyScale=16,120,300,120,LT\r\n"                                                                                  \
    "ItemColor=16,256,300,448,LTB\r\n"                                                                                 \
    "Doll=362,110,300,600,TB\r\n"                                                                                      \
    "[CharCreate-StateName]\r\n"                                                                                       \
    "DefSize=1024,768\r\n"                                                                                             \
    "State=0,0,1024,64,LTR\r\n"                                                                                        \
    "StateTitle=262,72,500,32,T\r\n"                                                                                   \
    "StatePrev=16,720,120,32,LB\r\n"                                                                                   \
    "StateCreate=888,720,120,32,RB\r\n"                                                                                \
    "Name=708,120,300,260,RT\r\n"                                                                                      \
    "Doll=362,110,300,600,TB\r\n"                                                                                      \
    "CameraHelp=16,600,300,100,LB\r\n"                                                                                 \
    "[CharCreate-Profession]\r\n"                                                                                      \
    "DefSize=200,300\r\n"                                                                                              \
    "Name=0,270,200,30,LRB\r\n"                                                                                        \
    "[CharCreate-CameraHelp]\r\n"                                                                                      \
    "DefSize=300,100\r\n"                                                                                              \
    "ImgHelp=0,0,64,64,LT\r\n"                                                                                         \
    "TxtHelp=72,0,228,100,LTRB\r\n"                                                                                    \
    "[CharCreate-AppearanceGroup]\r\n"                                                                                 \
    "DefSize=1024,600\r\n"                                                                                             \
    "[CharCreate-AppearancePick]\r\n"                                                                                  \
    "DefSize=308,173\r\n"                                                                                              \
    "Label=12,0,284,22,LT\r\n"                                                                                         \
    "[CharCreate-AppearanceBodyScale]\r\n"                                                                             \
    "DefSize=512,768\r\n"                                                                                              \
    "Label=0,0,288,24,LT\r\n"                                                                                          \
    "[CharCreate-Doll]\r\n"                                                                                            \
    "DefSize=300,600\r\n"                                                                                              \
    "Download=0,0,300,24,LT\r\n"                                                                                       \
    "[CharCreate-ItemColorGroup]\r\n"                                                                                  \
    "DefSize=300,448\r\n"                                                                                              \
    "HeadLabel=0,0,300,20,LT\r\n"                                                                                      \
    "Head=0,22,300,64,LT\r\n"                                                                                          \
    "TorsoLabel=0,90,300,20,LT\r\n"                                                                                    \
    "Torso=0,112,300,64,LT\r\n"                                                                                        \
    "LegsLabel=0,180,300,20,LT\r\n"                                                                                    \
    "Legs=0,202,300,64,LT\r\n"                                                                                         \
    "HandsLabel=0,270,300,20,LT\r\n"                                                                                   \
    "Hands=0,292,300,64,LT\r\n"                                                                                        \
    "FeetLabel=0,360,300,20,LT\r\n"                                                                                    \
    "Feet=0,382,300,64,LT\r\n"                                                                                         \
    "[CharCreate-ItemColorPick]\r\n"                                                                                   \
    "DefSize=300,64\r\n"                                                                                               \
    "ItemIcon=0,8,48,48,LT\r\n"                                                                                        \
    "Colors=56,16,232,32,LT\r\n"                                                                                       \
    "[CharCreate-ItemColorPickHead]\r\n"                                                                               \
    "DefSize=300,64\r\n"                                                                                               \
    "ItemIcon=0,8,48,48,LT\r\n"                                                                                        \
    "Colors=56,4,232,32,LT\r\n"                                                                                        \
    "ShowHead=56,40,232,20,LT\r\n"                                                                                     \
    "[CharCreate-ItemColorNoHelmColor]\r\n"                                                                            \
    "DefSize=300,64\r\n"                                                                                               \
    "ItemIcon=0,8,48,48,LT\r\n"                                                                                        \
    "ShowHead=56,22,232,20,LT\r\n"

// The mission line is centred, since (1024 - 400) / 2 = 312, and its lower edge at 600 + 40 = 640
// lies 128 above the foot. It is anchored to the bottom alone, so a wider screen keeps it in the
// middle instead of holding it to a side. The server address sits in the lower left corner with a
// margin of 8 both ways: x is 8, and 740 + 20 = 760 leaves 8 of the 768. A change to either
// rectangle should keep these sums in step with DefSize.
#define UI_FORM_LOADING                                                                                                \
    "[Loading]\r\n"                                                                                                    \
    "DefSize=1024,768\r\n"                                                                                             \
    "Mission=312,600,400,40,B\r\n"                                                                                     \
    "ServerIp=8,740,200,20,LB\r\n"

// The options window fills the screen but a margin.
#define UI_FORM_OPTIONS                                                                                                \
    "[UiOptions]\r\n"                                                                                                  \
    "DefSize=792,536\r\n"                                                                                              \
    "Options=16,16,760,504,LTRB\r\n"

// Every named element of the normal and observer HUDs at a rectangle of its own, held on a larger or smaller screen to
// the edges it lies along at 1024 x 768 (the compass and the task tracker at the top right, chat and the menu at the
// lower left, the bars at the foot in the middle) or to the middle.
#define UI_FORM_HUD_CONTROLS                                                                                           \
    "DefSize=1024,768\r\n"                                                                                             \
    "NpcDialogue1=312,100,400,200,T\r\n"                                                                               \
    "NpcDialogue2=312,320,400,100,T\r\n"                                                                               \
    "Bundle=460,600,104,40,B\r\n"                                                                                      \
    "Compass=824,8,192,192,RT\r\n"                                                                                     \
    "Effects=312,8,400,40,T\r\n"                                                                                       \
    "Hint=8,200,260,120,LT\r\n"                                                                                        \
    "LevelProgress=312,744,400,16,B\r\n"                                                                               \
    "MissionProgress=824,208,192,60,RT\r\n"                                                                            \
    "ProximityInteractions=560,400,192,128,\r\n"                                                                       \
    "SkillBar=312,680,400,56,B\r\n"                                                                                    \
    "SkillWarmup=312,650,400,24,B\r\n"                                                                                 \
    "SkillUpkeep=312,56,400,40,T\r\n"                                                                                  \
    "StatEnergy=512,620,200,20,B\r\n"                                                                                  \
    "StatHealth=312,620,200,20,B\r\n"                                                                                  \
    "BtnTrade=720,700,96,24,B\r\n"                                                                                     \
    "Book=312,60,400,500,T\r\n"                                                                                        \
    "WeaponBar=224,680,80,56,B\r\n"                                                                                    \
    "TaskTracker=741,210,275,356,RT\r\n"                                                                               \
    "InputGuide=720,740,296,24,RB\r\n"                                                                                 \
    "ObserveAuto=8,8,300,200,LT\r\n"                                                                                   \
    "ObservedPartiesHud=824,8,192,400,RT\r\n"                                                                          \
    "Blurb=312,440,400,60,\r\n"                                                                                        \
    "Chat=8,520,300,200,LB\r\n"                                                                                        \
    "DamageMonitor=8,330,200,100,LT\r\n"                                                                               \
    "District=8,8,200,40,LT\r\n"                                                                                       \
    "DnStat=8,52,200,24,LT\r\n"                                                                                        \
    "StClock=8,84,120,24,LT\r\n"                                                                                       \
    "MissionStatus=708,364,308,376,RT\r\n"                                                                             \
    "NotifyText=312,510,400,40,B\r\n"                                                                                  \
    "Perf=8,116,200,60,LT\r\n"                                                                                         \
    "SkillMonitor=312,560,400,50,B\r\n"                                                                                \
    "StartMenuBar=8,728,200,32,LB\r\n"                                                                                 \
    "Target=412,8,200,40,T\r\n"                                                                                        \
    "UnlockBlurb=312,100,400,120,T\r\n"

// The HUD in the view's forms: full screen and windowed alike, and once an unlock blurb shows.
#define UI_FORMS_HUD                                                                                                   \
    "[GmView]\r\n" UI_FORM_HUD_CONTROLS "[GmView-FullScreen]\r\n" UI_FORM_HUD_CONTROLS                                 \
    "[GmView-Windowed]\r\n" UI_FORM_HUD_CONTROLS "[GmView-Popup]\r\n" UI_FORM_HUD_CONTROLS

// The floating windows by their frame names; a size of 0 takes the window's own measure.
#define UI_FORM_WINDOWS                                                                                                \
    "[GmView-Dialog]\r\n"                                                                                              \
    "DefSize=1024,768\r\n"                                                                                             \
    "AgentCommander0=312,420,400,120,\r\n"                                                                             \
    "AgentCommander1=312,420,400,120,\r\n"                                                                             \
    "AgentCommander2=312,420,400,120,\r\n"                                                                             \
    "AgentCommander3=312,420,400,120,\r\n"                                                                             \
    "AgentCommander4=312,420,400,120,\r\n"                                                                             \
    "AgentCommander5=312,420,400,120,\r\n"                                                                             \
    "AgentCommander6=312,420,400,120,\r\n"                                                                             \
    "Announcement=262,180,500,300,\r\n"                                                                                \
    "Attributes=120,60,420,540,\r\n"                                                                                   \
    "AutoTourn=318,60,388,528,\r\n"                                                                                    \
    "DeckBuilder=142,50,740,520,\r\n"                                                                                  \
    "Dye=312,100,400,420,\r\n"                                                                                         \
    "FeatBoard=142,50,740,520,\r\n"                                                                                    \
    "Friends=120,80,320,440,\r\n"                                                                                      \
    "Guild=160,60,480,500,\r\n"                                                                                        \
    "HairStyle=302,60,420,520,\r\n"                                                                                    \
    "HelpGuide=232,80,460,460,\r\n"                                                                                    \
    "Inventory=600,60,0,0,T\r\n"                                                                                       \
    "InvAccount=192,60,560,500,\r\n"                                                                                   \
    "InvAggregate=180,60,250,440,\r\n"                                                                                 \
    "InvAuxiliary=180,60,250,440,\r\n"                                                                                 \
    "InvEquipSet=362,224,300,200,\r\n"                                                                                 \
    "InvUpgrade=362,160,300,320,\r\n"                                                                                  \
    "MapWindow=312,100,400,300,\r\n"                                                                                   \
    "MercenaryRoster=312,100,400,420,\r\n"                                                                             \
    "NPCInteract=322,60,380,528,\r\n"                                                                                  \
    "ObserveSelect=122,40,780,520,\r\n"                                                                                \
    "PartyBattle=318,60,388,528,\r\n"                                                                                  \
    "PartyContextMenu=0,0,0,0,\r\n"                                                                                    \
    "PartyMinions=140,80,388,320,\r\n"                                                                                 \
    "PartySearch=122,40,780,520,\r\n"                                                                                  \
    "PetCommanderPlayer=312,260,400,120,\r\n"                                                                          \
    "PetCommanderHero0=312,260,400,120,\r\n"                                                                           \
    "PetCommanderHero1=312,260,400,120,\r\n"                                                                           \
    "PetCommanderHero2=312,260,400,120,\r\n"                                                                           \
    "PetCommanderHero3=312,260,400,120,\r\n"                                                                           \
    "PetCommanderHero4=312,260,400,120,\r\n"                                                                           \
    "PetCommanderHero5=312,260,400,120,\r\n"                                                                           \
    "PetCommanderHero6=312,260,400,120,\r\n"                                                                           \
    "PvpItemCreate=262,80,500,460,\r\n"                                                                                \
    "Quest=160,80,420,460,\r\n"                                                                                        \
    "Salvage=452,80,250,340,\r\n"                                                                                      \
    "ScoreChart=262,120,500,360,\r\n"                                                                                  \
    "SelectMission=262,80,500,460,\r\n"                                                                                \
    "DlgSkillCapture=302,120,420,360,\r\n"                                                                             \
    "DlgSkillPlace=302,160,420,240,\r\n"                                                                               \
    "SkillTome=162,50,700,520,\r\n"                                                                                    \
    "TempltCodeEquip=357,120,310,312,\r\n"                                                                             \
    "TempltCodeSkill=357,120,310,312,\r\n"                                                                             \
    "TempltLoadEquip=200,60,310,464,\r\n"                                                                              \
    "TempltLoadSkill=200,60,310,464,\r\n"                                                                              \
    "TempltManage=327,120,370,400,\r\n"                                                                                \
    "TempltSaveEquip=514,60,310,464,\r\n"                                                                              \
    "TempltSaveSkill=514,60,310,464,\r\n"                                                                              \
    "DlgTrade=322,120,380,330,\r\n"                                                                                    \
    "Vendor=322,60,380,528,\r\n"                                                                                       \
    "Vote=232,120,560,420,\r\n"                                                                                        \
    "MobileMenu=122,40,780,520,\r\n"                                                                                   \
    "DevText=8,8,600,400,LT\r\n"

// The view with the party window at the left, under the district line; with a trade, the trade window beside the
// inventory (the partner's request alone in the middle).
#define UI_FORMS_VIEW_PLACES                                                                                           \
    "[GmView-Party]\r\n"                                                                                               \
    "DefSize=1024,768\r\n"                                                                                             \
    "Party=8,120,240,300,LT\r\n"                                                                                       \
    "[GmView-Trade]\r\n"                                                                                               \
    "DefSize=1024,768\r\n"                                                                                             \
    "DlgTrade=212,120,380,330,\r\n"                                                                                    \
    "Inventory=600,60,0,0,T\r\n"                                                                                       \
    "[GmView-Trade-Prompt]\r\n"                                                                                        \
    "DefSize=1024,768\r\n"                                                                                             \
    "DlgTrade=322,120,380,330,\r\n"

// The skill card, the same with its tag line and without: the icon at the top left with the name and the tag beside
// it, the cost, activation, recharge and upkeep down the right and the description below.
#define UI_FORM_SKILL_CARD_CONTROLS                                                                                    \
    "DefSize=320,145\r\n"                                                                                              \
    "ImgIcon=4,4,56,56,LT\r\n"                                                                                         \
    "TxtName=66,4,170,18,LT\r\n"                                                                                       \
    "TxtTag=66,24,170,16,LT\r\n"                                                                                       \
    "SkillStat2=244,4,72,18,LT\r\n"                                                                                    \
    "SkillStat3=244,24,72,18,LT\r\n"                                                                                   \
    "SkillStat4=244,44,72,18,LT\r\n"                                                                                   \
    "SkillStat1=244,64,72,18,LT\r\n"                                                                                   \
    "TxtDesc=4,88,236,54,LT\r\n"
// Adjacent string literals join into one text, so each heading is followed by its own full copy of
// the controls, DefSize included. The shared text has no heading itself and must come right after
// one; its closing line break puts the next heading on a line of its own. A rectangle changed
// there moves in both forms, and the form without a tag keeps the gap from 24 to 40 where the tag
// would be. To let the two differ, give one its own control text. The stats end at 244 + 72 = 316
// of 320, and the description at 88 + 54 = 142 of 145.
#define UI_FORMS_SKILL_CARD                                                                                            \
    "[GmCtlSkList-Description-NoTag]\r\n" UI_FORM_SKILL_CARD_CONTROLS                                                  \
    "[GmCtlSkList-Description-Tag]\r\n" UI_FORM_SKILL_CARD_CONTROLS

// The world map's travel dialog.
#define UI_FORM_MAP_INFO                                                                                               \
    "[GmMapInfo]\r\n"                                                                                                  \
    "DefSize=300,200\r\n"                                                                                              \
    "TxtTitle=10,8,280,20,LT\r\n"                                                                                      \
    "BorderThumb=8,30,84,84,LT\r\n"                                                                                    \
    "ImgThumb=10,32,80,80,LT\r\n"                                                                                      \
    "TabardAlliance=96,32,40,80,LT\r\n"                                                                                \
    "TxtDesc=140,32,150,100,LT\r\n"                                                                                    \
    "District=10,140,180,24,LT\r\n"                                                                                    \
    "BtnCancel=10,170,100,24,LT\r\n"                                                                                   \
    "BtnTravel=190,170,100,24,LT\r\n"

// Every form of the interface, as the sample world's forms file holds them.
#define UI_FORMS                                                                                                       \
    UI_FORMS_LOGIN UI_FORM_ACCOUNT_EDIT UI_FORMS_ACCOUNT_DIALOGS UI_FORM_CHAR_SELECT UI_FORMS_CHAR_CREATE              \
        UI_FORM_LOADING UI_FORM_OPTIONS UI_FORMS_HUD UI_FORM_WINDOWS UI_FORMS_VIEW_PLACES UI_FORM_MAP_INFO             \
            UI_FORMS_SKILL_CARD
