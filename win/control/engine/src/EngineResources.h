// The engine's bitmap resources, handed to the GDI layer under the module that holds the engine.
#pragma once

// Registers them once; they are taken back when the module unloads.
void RegisterEngineResources();
