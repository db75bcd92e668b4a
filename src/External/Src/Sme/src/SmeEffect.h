// The built-in effects: each is a plug-in whose static description the system registers at initialisation.
// Every getter fills its description once and returns the same record on every call.
#pragma once

struct SmeDspPluginRecord;

const SmeDspPluginRecord* SmeLowpassEffectDescription();
const SmeDspPluginRecord* SmeItLowpassEffectDescription();
const SmeDspPluginRecord* SmeLowpassSimpleEffectDescription();
const SmeDspPluginRecord* SmeHighpassEffectDescription();
const SmeDspPluginRecord* SmeEchoEffectDescription();
const SmeDspPluginRecord* SmeFlangeEffectDescription();
const SmeDspPluginRecord* SmeParamEqEffectDescription();
const SmeDspPluginRecord* SmeChorusEffectDescription();
const SmeDspPluginRecord* SmeItEchoEffectDescription();
const SmeDspPluginRecord* SmeOscillatorEffectDescription();
const SmeDspPluginRecord* SmeDistortionEffectDescription();
const SmeDspPluginRecord* SmeNormalizeEffectDescription();
const SmeDspPluginRecord* SmeReverbEffectDescription();
const SmeDspPluginRecord* SmeCompressorEffectDescription();
const SmeDspPluginRecord* SmePitchShifterEffectDescription();
const SmeDspPluginRecord* SmeSfxReverbEffectDescription();
