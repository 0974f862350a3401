/*
 * Pennonscope. Distributed under the terms of the MIT License.
 */
class BView;


// No panel yet: players show none when the configure entry answers null.
BView*
filter_configureplugin(void*)
{
	return nullptr;
}
