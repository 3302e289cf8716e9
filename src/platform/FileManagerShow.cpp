/*
 * Opens a bus connection for this one request, makes a blocking ShowItems call and takes any reply
 * that is not an error as success.
 */
#include "FileManagerShow.h"

#include <systemd/sd-bus.h>

namespace spoolbox
{

bool showInFileManager (const juce::File& file)
{
    if (! file.exists())
        return false;

    sd_bus* bus = nullptr;
    if (sd_bus_open_user (&bus) < 0)
        return false;

    bool shown = false;
    sd_bus_message* call = nullptr;
    const auto uri = juce::URL (file).toString (false).toStdString();
    if (sd_bus_message_new_method_call (bus, &call, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1", "ShowItems") >= 0 &&
        sd_bus_message_append (call, "as", 1, uri.c_str()) >= 0 && sd_bus_message_append (call, "s", "") >= 0)
    {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        shown = sd_bus_call (bus, call, 2'000'000, &error, &reply) >= 0;
        // The reply stays null when the call failed; sd-bus accepts null in its unref functions,
        // so success and failure share the same cleanup.
        sd_bus_message_unref (reply);
        sd_bus_error_free (&error);
    }
    sd_bus_message_unref (call);
    sd_bus_flush_close_unref (bus);
    return shown;
}

} // namespace spoolbox
