// Host input for the video window library's tests: events posted to SDL's
// queue as the window system would deliver them, so that they take the
// window loop's real path.  Nothing in a deliverable calls these.

#include <SDL.h>

#include <cstring>

#include "host/sim_video_private.h"

static bool push(SDL_Event &ev)
{
    return SDL_PushEvent(&ev) > 0;
}

bool vid_inject_key(const char *sdl_key_name, bool pressed)
{
    SDL_Keycode sym = SDL_GetKeyFromName(sdl_key_name);
    if (sym == SDLK_UNKNOWN)
        return false;
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    ev.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    ev.key.keysym.sym = sym;
    ev.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    return push(ev);
}

bool vid_inject_mouse_motion(int32_t x, int32_t y, int32_t x_rel, int32_t y_rel,
                             uint32_t button_mask)
{
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = SDL_MOUSEMOTION;
    ev.motion.x = x;
    ev.motion.y = y;
    ev.motion.xrel = x_rel;
    ev.motion.yrel = y_rel;
    ev.motion.state = button_mask;
    return push(ev);
}

bool vid_inject_mouse_button(int32_t button, bool pressed, int32_t x, int32_t y)
{
    SDL_Event ev;
    memset(&ev, 0, sizeof ev);
    ev.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    ev.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    ev.button.button = static_cast<Uint8>(button);
    ev.button.x = x;
    ev.button.y = y;
    return push(ev);
}
