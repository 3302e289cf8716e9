#pragma once
// Stands in for the framework's juce_gui_basics where only the core modules may be used: the model, platform,
// engine, formats, session and batch code and their tests.
#error "juce_gui_basics is out of reach here: only look, deck, editor and app use the interface modules"
