#pragma once
// Stands in for the framework's juce_gui_extra where only the core modules may be used: the model, platform,
// engine, formats, session and batch code and their tests.
#error "juce_gui_extra is out of reach here: only look, deck, editor and app use the interface modules"
