// The module's second entry point: the editor's descriptor.
#include "lv2/Ports.h"
#include "lv2/Ui.h"

#include <lv2/ui/ui.h>

#include <cstring>

namespace {

using corvane::lv2::Ui;

Ui* self(LV2UI_Handle handle)
{
    // The handle must hold exactly a Ui pointer: a cast from a void pointer is neither checked nor
    // adjusted.
    return static_cast<Ui*>(handle);
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    // Null refuses the editor, so a Ui is created for the plugin it was written for and no other.
    // The null test comes first because strcmp must not read a missing URI.
    if (!pluginUri || std::strcmp(pluginUri, corvane::lv2::kPluginUri) != 0)
        return nullptr;
    return Ui::create(write, controller, widget, features);
}

void cleanup(LV2UI_Handle handle)
{
    // Ends the life of the editor that instantiate handed out, so the handle is dead from here on.
    delete self(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    self(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle)
{
    return self(handle)->idle();
}

int resized(LV2UI_Feature_Handle handle, int width, int height)
{
    return self(static_cast<LV2UI_Handle>(handle))->hostResized(width, height);
}

const LV2UI_Idle_Interface kIdle = {idle};
// The host's side of ui:resize, offered by the editor: the handle the host passes is the
// editor's own.
const LV2UI_Resize kResize = {nullptr, resized};

const void* extensionData(const char* uri)
{
    if (!uri)
        return nullptr;
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
        return &kIdle;
    if (std::strcmp(uri, LV2_UI__resize) == 0)
        return &kResize;
    // In LV2, null tells the host that an extension is not offered.
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {corvane::lv2::kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    // Hosts count up from index 0 until they get null, so this announces one editor.
    return index == 0 ? &kDescriptor : nullptr;
}
