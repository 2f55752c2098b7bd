/* A fixed-size ring buffer of bytes. */
#include <stddef.h>
#include <string.h>

#define RING_SIZE 64
#define RING_MASK (RING_SIZE - 1)
#define EMPTY 0

struct ring {
	unsigned char data[RING_SIZE];
	size_t head, tail;
};

/* The mask works only because RING_SIZE is a power of two. */
static size_t ring_used(const struct ring *r)
{
	return (r->head - r->tail) & RING_MASK;
}

int ring_put(struct ring *r, unsigned char c)
{
	if (ring_used(r) == RING_MASK)
		return -1;
	r->data[r->head++ & RING_MASK] = c;
	return 0;
}

int ring_get(struct ring *r)
{
	if (r->head == r->tail)
		return EMPTY;
	return r->data[r->tail++ & RING_MASK];
}
