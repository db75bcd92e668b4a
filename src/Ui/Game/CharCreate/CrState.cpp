// The step indicator of character creation: one button per step over the banner; a click goes to the button's step.
// Also the camera help of the name step. The indicator tells the pregame which camera the step shows.
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Ui/Game/CharCreate/CharCreate.h"
#include "Ui/Game/CharCreate/CrContext.h"
#include "Ui/Ui.h"
#include "Ui/UiArt.h"
#include "Ui/UiPregame.h"

namespace {

constexpr unsigned LAYOUT_TYPES = 3;
constexpr unsigned BUTTON_STYLE = 0x100;
constexpr float BUTTON_SIDE = 32;
constexpr unsigned CHILD_LABEL = 1;
// The index is the creation step, so the entries follow the order of the steps and not of the ids:
// step 2 has text 351, step 3 text 346. A step added to the enum without an entry here would be
// left zero-initialised.
constexpr TextStringId STEP_LABELS[CREATE_STATES] = {348, 349, 351, 346, 347, 350};
// The pregame's cameras: the whole figure, the body, the face, and the figure after the appearance was reached.
constexpr unsigned CAMERA_FIGURE = 0, CAMERA_BODY = 1, CAMERA_FACE = 2, CAMERA_CLOSE = 3;

// The buttons' shared images: 2 a step, 1 the mark of a step done.
constexpr uint32_t BUTTON_ART = 144533; // 64 x 64: four 32 x 32 images
constexpr unsigned IMAGE_DONE = 1, IMAGE_STEP = 2;
// One list serves every button. It is made at class init and closed at class term, so a single
// button must not close it.
HFrameImageList s_buttonImages;

// The current step's band: a 16-unit left cap, a stretched middle of one texture column, and a right cap that
// mirrors the left half of the art.
constexpr uint32_t BAND_ART = 164424;
// Half of BUTTON_SIDE, so that a current button measured as 32 plus its label width leaves exactly
// the label width between the two caps.
constexpr float BAND_CAP = 16;
constexpr uint32_t BAND_MATERIAL_FLAGS = 0x20003E0;

// The step travels in the data pointer itself and not behind it. The indicator sends it to each
// button on every update, and a button finds out by comparison whether it is the current one.
enum : unsigned {
    BUTTON_MSG_SET_STEP = FRAME_MSG_EX, // data: the current step
};

// The indicator builds this on its stack for each FrameCreate call. The button copies what it
// needs while it handles its create message and must not keep the address.
struct ButtonParam {
    unsigned index, step, layoutType;
};

// What one button remembers between messages. The value CREATE_STATES in current equals no step
// and means that none has been announced yet.
struct StateButton {
    unsigned current;
    FrameId frameId;
    unsigned layoutType;
    unsigned step;
};

// Builds three quads side by side from four pairs of vertices. With a label 60 wide and a button
// 92 wide the edges lie at 0, 16, 76 and 92; u runs from 1/64 to 0.5 over the left cap, stays at
// 0.5 over the middle, and runs back to 0 over the right cap, which mirrors it.
void DrawBand(FrameId frameId, float width, float height, float labelWidth) {
    const float x[4] = {0, BAND_CAP, labelWidth + BAND_CAP, width};
    const float u[4] = {0.015625f, 0.5f, 0.5f, 0};
    float vertices[8][5]; // {x, y, z, u, v}, the even ones on top
    for (unsigned edge = 0; edge < 4; ++edge) {
        float* top = vertices[2 * edge];
        float* bottom = vertices[2 * edge + 1];
        top[0] = bottom[0] = x[edge];
        // The upper edge has the greater y but the smaller v, so the art stands upright. Both v
        // values stay 1/64 inside the texture.
        top[1] = height;
        bottom[1] = 0;
        top[2] = bottom[2] = 0;
        top[3] = bottom[3] = u[edge];
        top[4] = 0.015625f;
        bottom[4] = 0.984375f;
    }
    // Two triangles for each quad. Each following quad repeats the pattern two vertices further
    // on, which makes 3 x 2 x 3 = 18 indices.
    static const uint16_t kIndices[18] = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 6, 7, 4, 7, 5};
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(BAND_ART, path);
    HGrTexture texture = GrTextureLoad(path, 0x30);
    const uint32_t op = 7, opFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &opFlags, nullptr, nullptr, BAND_MATERIAL_FLAGS, 0);
    HGrGeoset geoset = GrGeosetCreate(8, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices, 18, kIndices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    FrameAddModels(frameId, 1, &model, 0);
    // These handles belong to this function alone. The model has been handed to the frame by now,
    // so they are released in the reverse order of their making.
    HandleClose(model);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
}

// Handles class and instance messages alike, so the state pointer may be null here: class messages
// need only the shared images, and measuring checks for the state itself. Each message returns 0
// without going on to FrameDefProc, unlike in the indicator's procedure.
unsigned CrStateButtonProc(const FrameMsgHdr* hdr, void* data, void*) {
    StateButton* button = hdr->param ? (StateButton*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_TEXT(!s_buttonImages, "!s_imageList");
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(BUTTON_ART, path);
        s_buttonImages = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 18, {32, 32}, {64, 64}, path, 4);
        break;
    }
    case FRAME_MSG_CLASS_TERM:
        HandleCloseSafe(s_buttonImages);
        // Cleared because the assertion at class init demands a null list when the class is set up
        // again.
        s_buttonImages = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        // The data points to the creation word given to FrameCreate, and that word is the address
        // of the ButtonParam, hence the two dereferences.
        const ButtonParam& param = *(const ButtonParam*)*(const uintptr_t*)data;
        ASSERT_TEXT(param.step < CREATE_STATES, "createParam.state < CREATE_STATES");
        ASSERT_TEXT(param.layoutType < LAYOUT_TYPES, "createParam.layoutType < LAYOUT_TYPES");
        // Starting with CREATE_STATES makes the button draw as a plain step, with neither band nor
        // done mark, until the first BUTTON_MSG_SET_STEP.
        button = new StateButton{CREATE_STATES, hdr->frameId, param.layoutType, param.step};
        *hdr->param = button;
        FrameId label = FrameCreate(hdr->frameId, 0x20300, CHILD_LABEL, CtlTextProc,
                                    (uintptr_t)TextEncodeId(STEP_LABELS[param.step]), nullptr);
        FrameSetTextStyle(label, 7);
        FrameShow(label, 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete button;
        *hdr->param = nullptr;
        break;
    case BUTTON_MSG_SET_STEP: {
        FrameId label = FrameGetChild(hdr->frameId, CHILD_LABEL);
        ASSERT_TEXT(label, "labelFrame");
        button->current = (unsigned)(uintptr_t)data;
        // The label shows only on the current step. That also changes the measured width, so the
        // drawing is invalidated and the frame's rectangle updated as well.
        FrameShow(label, button->current == button->step);
        FrameInvalidate(hdr->frameId);
        FrameUpdateRect(hdr->frameId);
        break;
    }
    case FRAME_MSG_BUILD_LAYERS: {
        const FrameMsgBuildLayers& build = *(const FrameMsgBuildLayers*)data;
        if (!(build.invalid & 1)) break;
        if (button->current == button->step) {
            FrameId label = FrameGetChild(hdr->frameId, CHILD_LABEL);
            // The same label width that widens the button in the measure message becomes the
            // stretched middle of the band.
            float labelWidth = FrameGetPreferredSizeWithin(label, {0, build.height}).x;
            DrawBand(hdr->frameId, build.width, build.height, labelWidth);
            break;
        }
        float x = (build.width - BUTTON_SIDE) / 2, y = (build.height - BUTTON_SIDE) / 2;
        const MathRect rect = {x, y, x + BUTTON_SIDE, y + BUTTON_SIDE};
        FrameAddImage(hdr->frameId, &rect, s_buttonImages, IMAGE_STEP, 0, nullptr);
        // With current at 3, steps 0 to 2 carry the mark. The second test matters before the first
        // announcement: current is then CREATE_STATES, greater than each step, and the buttons
        // would otherwise appear done.
        if (button->step < button->current && button->current < CREATE_STATES)
            FrameAddImage(hdr->frameId, &rect, s_buttonImages, IMAGE_DONE, 1, nullptr);
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        FrameId label = FrameGetChild(hdr->frameId, CHILD_LABEL);
        ASSERT_TEXT(label, "labelFrame");
        Vec2 size = FrameGetPreferredSize(label);
        // Centring puts the text between the band's caps: in a button of 32 + w the label of width
        // w starts at 16, where the left cap ends.
        FrameSetRect(label, {(layout.width - size.x) / 2, (layout.height - BUTTON_SIDE) / 2 + 9}, size);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure& measure = *(const FrameMsgMeasure*)data;
        measure.size[0] = BUTTON_SIDE;
        measure.size[1] = BUTTON_SIDE;
        // Measuring may come before the state exists, and the button then counts as a plain 32 x
        // 32 square. The current button with a label 60 wide asks for 92.
        if (button && button->current == button->step)
            measure.size[0] += FrameGetPreferredSize(FrameGetChild(hdr->frameId, CHILD_LABEL)).x;
        break;
    }
    }
    return 0;
}

// The indicator borrows the context and does not delete it. Once set, appearanceReached stays set
// for the life of the frame.
struct StateIndicator {
    CrContext* context;
    FrameId frameId;
    bool appearanceReached;
};

// The buttons show the current step; the pregame's camera follows it.
void Update(StateIndicator& state) {
    unsigned step = state.context->GetState();
    // A state outside the steps leaves the buttons as they were, but the camera below is still
    // chosen and sent.
    if (step < CREATE_STATES) {
        for (unsigned i = 0; i < CREATE_STATES; ++i) {
            FrameId button = FrameGetChild(state.frameId, i);
            ASSERT_TEXT(button, "stateFrame");
            FrameSendMsg(button, BUTTON_MSG_SET_STEP, (void*)(uintptr_t)step, nullptr);
        }
        // The current button is wider than the rest, so a new step shifts its neighbours and the
        // row must be arranged again.
        FrameInvalidateRect(state.frameId);
    }
    unsigned camera;
    if (step >= CREATE_STATE_APPEARANCE) {
        camera = step == CREATE_STATE_APPEARANCE ? CAMERA_FACE : step == CREATE_STATE_BODY ? CAMERA_BODY : CAMERA_CLOSE;
        state.appearanceReached = true;
    } else {
        // Going back to an earlier step after the appearance was reached gives CAMERA_CLOSE.
        // CAMERA_FIGURE is used only up to the first visit to the appearance step.
        camera = state.appearanceReached ? CAMERA_CLOSE : CAMERA_FIGURE;
    }
    FrameSendMsg(state.context->GetPregameFrame(), PREGAME_MSG_SET_CAMERA_MODE, (void*)(uintptr_t)camera, nullptr);
}

} // namespace

// Creates the buttons with their step as child code, so a click notification names the step
// directly. Clicks and the two registered messages all end in Update, which reads the step from
// the context; what is not consumed here goes on to FrameDefProc.
unsigned CrStateProc(const FrameMsgHdr* hdr, void* data, void* result) {
    StateIndicator* state = hdr->param ? (StateIndicator*)*hdr->param : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        CrContext* context = (CrContext*)*(const uintptr_t*)data;
        ASSERT(context);
        state = new StateIndicator{context, hdr->frameId, false};
        *hdr->param = state;
        for (unsigned i = 0; i < CREATE_STATES; ++i) {
            const ButtonParam param = {i, i, 1};
            FrameId button = FrameCreate(hdr->frameId, BUTTON_STYLE, i, CrStateButtonProc, (uintptr_t)&param, nullptr);
            FrameSetTextStyle(button, 8);
        }
        // Update asserts that each button exists, so it can run only after the loop has created
        // them.
        Update(*state);
        FrameRegisterMsg(hdr->frameId, CR_MSG_STATE_CHANGED);
        FrameRegisterMsg(hdr->frameId, CR_MSG_PROFESSION_CHANGED);
        FrameSetLayer(hdr->frameId, 1);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        delete state;
        *hdr->param = nullptr;
        return 0;
    case CR_MSG_STATE_CHANGED:
    case CR_MSG_PROFESSION_CHANGED: Update(*state); return 0;
    case FRAME_MSG_CHILD_NOTIFY: {
        const FrameMsgNotify& notify = *(const FrameMsgNotify*)data;
        // Anything but a left press on a step's button falls through to the default procedure.
        if (notify.notifyId != FRAME_NOTIFY_CHILD_MOUSE_DOWN || notify.childCode >= CREATE_STATES) break;
        if (((const FrameMouseMsg*)notify.data)->button != FRAME_BUTTON_LEFT) break;
        state->context->SetState(notify.childCode);
        // Update asks the context for its state again, so the buttons show what the context holds
        // after SetState and not simply the code that was clicked.
        Update(*state);
        CrPlayStepSound();
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout& layout = *(const FrameMsgLayout*)data;
        Vec2 sizes[CREATE_STATES];
        float total = 0;
        for (unsigned i = 0; i < CREATE_STATES; ++i) {
            FrameId button = FrameGetChild(hdr->frameId, i);
            ASSERT_TEXT(button, "stateFrames[state]");
            sizes[i] = FrameGetPreferredSize(button);
            total += sizes[i].x;
        }
        // The widths are summed first because the row is centred as a whole. Six buttons with a
        // label of 60 make 6 x 32 + 60 = 252, so a frame 400 wide starts the row at 74. A row
        // wider than the frame hangs over equally on both sides.
        float x = (layout.width - total) / 2;
        for (unsigned i = 0; i < CREATE_STATES; ++i) {
            FrameSetRect(FrameGetChild(hdr->frameId, i), {x, 0}, sizes[i]);
            x += sizes[i].x;
        }
        return 0;
    }
    case FRAME_MSG_BUILD_LAYERS: UiArtDrawBanner(hdr->frameId, ((const FrameMsgBuildLayers*)data)->width, 0); break;
    }
    return FrameDefProc(hdr, data, result);
}

// All the content is built once at creation: a text as child 0 and a picture as child 1. The
// border class and the form are added after both children exist.
unsigned CrCameraHelpProc(const FrameMsgHdr* hdr, void* data, void* result) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameId text = FrameCreate(hdr->frameId, 0x100, 0, CtlTextProc, (uintptr_t)TextEncodeId(438), u"TxtHelp");
        const uint32_t white = 0xFFFFFFFF;
        // The colour is passed by the address of a local, so the text control has to read it
        // during this call. The same holds for the picture's description below.
        FrameSendMsg(text, CTL_TEXT_MSG_SET_COLOR, (void*)&white, nullptr);
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(175120, path);
        HGrTexture texture = GrTextureLoad(path, 0);
        const uint32_t op = 7;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0x20003E0, 0);
        const CtlImgDesc image = {material, {1, 1}, {0, 0}, {64, 128}};
        FrameId picture = FrameCreate(hdr->frameId, 0, 1, CtlImgProc, 0, u"ImgHelp");
        FrameSendMsg(picture, FRAME_GAMEPAD_MSG_SET_IMAGE, (void*)&image, nullptr);
        HandleClose(material);
        HandleClose(texture);
        FrameAddClass(hdr->frameId, UiPanelBorderProc, 0);
        FrameSetForm(hdr->frameId, u"CharCreate-CameraHelp");
    }
    return FrameDefProc(hdr, data, result);
}
