// The models a level load keeps for the next level while their files are unchanged: the prop
// models (KeepPropModelsOverLevelLoad) and the first-person sleeve (KeepFirstPersonSleeve),
// with the texture-manager slots their surfaces use.
#pragma once

// Instead of FreeAllProps(0) and FreePlayerWeaponData(0): keeps what can be kept and frees
// the rest.
void KeepModelsOverLevelLoad();
// The texture manager's release of a level load: every slot but the eleven fixed effect
// textures, those the kept models use and the effects' own textures whose files are unchanged. When those cannot stay (the effect textures were not in their slots,
// or the kept models use more than a third of the table, which the next level needs) the
// kept models are freed and their textures go with every other.
void ReleaseTexturesButKeptModels();
