/*
 * Starts out zeroed; prepare_main_scene fills it before enter_part copies the slot back.
 */
#include "driver/part_data.h"

SceneSlot SceneSlots[1];
Scene* CurrentScene = nullptr;
TrackList* CurrentTracks = nullptr;
int OverlayPictures = 0;
OverlaySet Overlays;
