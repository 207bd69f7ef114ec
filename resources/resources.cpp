// Anchor for the compiled-in resources (icons, skin, start page).
namespace quillet { int resourcesAnchor = 0; }
